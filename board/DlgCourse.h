#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class CClientEnv;
class CDlgSelectFiles;
class ICourseHost;
class IOfficeConverter;
class IZipArchive;
namespace Ui {
class DlgCourse;
}

// The "Course" dialog (template 403): a course's name, type and source. Browse picks a local
// source; Upload (for the speaker) packs the source into a course package, converting an office
// document to HTML first or adding further files of a web page, and hands it to the file
// distribution, after which the course is a remote web site on the class's file server.
class CDlgCourse : public QDialog
{
    Q_OBJECT

public:
    CDlgCourse(CClientEnv& env, ICourseHost& host, QWidget* parent = nullptr);
    ~CDlgCourse() override;

    void SetCourse(const std::string& source, const std::string& name, uint32_t type);
    std::string Source() const;
    std::string Name() const;
    uint32_t Type() const;
    // The office converter and the packer used by Upload; none takes the environment's.
    void SetConverter(IOfficeConverter* converter) { m_converter = converter; }
    void SetArchive(IZipArchive* archive) { m_archive = archive; }

    bool IsBrowseEnabled() const;
    bool IsUploadEnabled() const;

    void OnBrowse();
    void OnUpload();
    void accept() override;

    // The steps of an upload. Each answers the package's path, or empty when packing failed (no
    // package is then left behind).
    // An office document converted to HTML in a folder of its own, packed with its companion files;
    // source becomes the HTML page.
    std::string ConvertAndPack(std::string& source);
    // The file alone, under its short name; source becomes that name.
    std::string PackSingle(std::string& source);
    // The HTML page with files and folders chosen beside it.
    std::string PackWithFiles(const std::string& htmlPath);
    // Adds to the open package, entry names relative to base.
    void AddFolderToZip(const std::string& folder, bool recurse, const std::string& base);
    bool AddFileToZip(const std::string& path, const std::string& base);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTypeClicked(uint32_t type);
    IZipArchive* Archive() const;
    // A package path and a work folder of the same name, neither of which exists yet.
    std::string NewPackagePath(std::string* workFolder);
    // Ends a packing step: the caption comes back; a failed package is removed (empty answer).
    std::string FinishPackage(bool ok, const std::string& package);
    void SetBusyCaption(const char* text);
    void RestoreCaption();
    void EnableSourceButtons(uint32_t type);
    IOfficeConverter* Converter() const;

    CClientEnv& m_env;
    ICourseHost& m_host;
    std::unique_ptr<Ui::DlgCourse> m_ui;
    IOfficeConverter* m_converter = nullptr;
    IZipArchive* m_archive = nullptr;
    QString m_caption;
    int m_busy = 0;
};

// The source kinds of an upload, by the file's real extension (without regard to case): an office
// document (.doc, .docx, .ppt, .pptx, .pps, .ppsx, .ppa, .xls, .xlsx) or a web page (.htm, .html,
// .xml, .asp, .aspx).
bool IsOfficeFile(const std::string& path);
bool IsWebFile(const std::string& path);
