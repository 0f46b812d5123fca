#include "board/FileListCache.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QListWidget>

void CFileListCache::Clear()
{
    paths.clear();
    directoryFlags.clear();
}

void CFileListCache::Add(const std::string& path, bool directory)
{
    paths.push_back(path);
    directoryFlags.push_back(directory ? 1 : 0);
}

QIcon SystemFileIcon(const std::string& path)
{
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(QString::fromStdString(path)));
}

bool ListFolder(const std::string& folder, CFileListCache& cache, QListWidget* list)
{
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    const QDir qdir(QString::fromStdString(dir));
    if (!qdir.exists() || !QFileInfo(qdir.absolutePath()).isReadable())
        return false;

    cache.folder = dir;
    cache.Clear();
    if (list)
        list->clear();
    const QFileInfoList entries = qdir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    if (entries.isEmpty())
        return false;

    // Each directory goes to the front, each file to the end, in the order they are met.
    std::vector<std::pair<std::string, bool>> rows;
    for (const QFileInfo& info : entries) {
        const std::string path = dir + info.fileName().toStdString();
        if (info.isDir())
            rows.insert(rows.begin(), {path, true});
        else
            rows.emplace_back(path, false);
    }
    for (const auto& [path, isDir] : rows) {
        cache.Add(path, isDir);
        if (list) {
            const QString name = QFileInfo(QString::fromStdString(path)).fileName();
            list->addItem(new QListWidgetItem(SystemFileIcon(path), name));
        }
    }
    return true;
}
