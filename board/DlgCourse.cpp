#include "board/DlgCourse.h"

#include "board/CourseHost.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/PathHelpers.h"
#include "platform/desktop/MessageBox.h"
#include "ui_DlgCourse.h"

#include <QRadioButton>

namespace {

// The file choices of Browse by course type: the filter and the default extension.
struct BrowseFilter
{
    const char* filter;
    const char* defaultExt;
    bool translated;
};

BrowseFilter FilterOf(uint32_t type)
{
    switch (type) {
    case 2:
        return {"Whiteboard files(*.gwb)|*.gwb||", "*.gwb", true};
    case 3:
        return {"Quiz files(*.quz)|*.quz||", "*.quz", true};
    default:
        return {"Doc files (*.doc,*.ppt,*.xls,*.txt)|*.doc;*.ppt;*.xls; *.txt|Bmp files (*.gif,*.jpg)|*.gif;*.jpg|"
                "Sound files (*.wav)|*.wav|Video files (*.swf)|*.swf|HTML文件 (*.htm,*.html)|*.htm; *.html|"
                "Record course(*.vmc)|*.vmc|All files (*.*)|*.*||",
                "*.doc;*.ppt;*.xls;*.txt;*.swf;*.gif;*.jpg;*.vmc", false};
    }
}

std::string Trim(const std::string& s)
{
    size_t a = 0;
    size_t b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

} // namespace

CDlgCourse::CDlgCourse(CClientEnv& env, ICourseHost& host, QWidget* parent)
    : QDialog(parent), m_env(env), m_host(host), m_ui(std::make_unique<Ui::DlgCourse>())
{
    m_ui->setupUi(this);
    m_ui->remoteRadio->setChecked(true);
    const struct
    {
        QRadioButton* button;
        uint32_t type;
    } radios[] = {{m_ui->remoteRadio, 0}, {m_ui->localRadio, 1}, {m_ui->whiteboardRadio, 2}, {m_ui->testRadio, 3}};
    for (const auto& r : radios) {
        const uint32_t type = r.type;
        connect(r.button, &QRadioButton::clicked, this, [this, type] { OnTypeClicked(type); });
    }
    connect(m_ui->browseButton, &QPushButton::clicked, this, &CDlgCourse::OnBrowse);
    connect(m_ui->uploadButton, &QPushButton::clicked, this, &CDlgCourse::OnUpload);
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &CDlgCourse::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    EnableSourceButtons(Type());
    LangTranslateWindow(this, true);
}

CDlgCourse::~CDlgCourse() = default;

void CDlgCourse::SetCourse(const std::string& source, const std::string& name, uint32_t type)
{
    m_ui->sourceEdit->setText(QString::fromStdString(source));
    m_ui->nameEdit->setText(QString::fromStdString(name));
    switch (type) {
    case 1:
        m_ui->localRadio->setChecked(true);
        break;
    case 2:
        m_ui->whiteboardRadio->setChecked(true);
        break;
    case 3:
        m_ui->testRadio->setChecked(true);
        break;
    default:
        m_ui->remoteRadio->setChecked(true);
        break;
    }
    EnableSourceButtons(Type());
}

std::string CDlgCourse::Source() const
{
    return m_ui->sourceEdit->text().toStdString();
}

std::string CDlgCourse::Name() const
{
    return m_ui->nameEdit->text().toStdString();
}

uint32_t CDlgCourse::Type() const
{
    if (m_ui->localRadio->isChecked())
        return 1;
    if (m_ui->whiteboardRadio->isChecked())
        return 2;
    if (m_ui->testRadio->isChecked())
        return 3;
    return 0;
}

bool CDlgCourse::IsBrowseEnabled() const
{
    return m_ui->browseButton->isEnabled();
}

bool CDlgCourse::IsUploadEnabled() const
{
    return m_ui->uploadButton->isEnabled();
}

void CDlgCourse::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    EnableSourceButtons(Type());
}

void CDlgCourse::EnableSourceButtons(uint32_t type)
{
    // A web site has no local source; only the speaker uploads.
    m_ui->browseButton->setEnabled(type != 0);
    m_ui->uploadButton->setEnabled(type != 0 && m_env.IsSpeaker());
}

void CDlgCourse::OnTypeClicked(uint32_t type)
{
    EnableSourceButtons(type);
}

IOfficeConverter* CDlgCourse::Converter() const
{
    return m_converter ? m_converter : m_env.m_converter.get();
}

void CDlgCourse::OnBrowse()
{
    const BrowseFilter f = FilterOf(Type());
    const std::string filter = f.translated ? LangString(f.filter) : std::string(f.filter);
    const std::string picked = m_host.ChooseOpenFile(this, GetDirOfPath(Source()), filter, f.defaultExt);
    if (picked.empty())
        return;
    m_ui->sourceEdit->setText(QString::fromStdString(picked));
}

void CDlgCourse::accept()
{
    const std::string name = Trim(Name());
    if (name.empty()) {
        LangMessageBox(this, "The name can not be empty!", "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    m_ui->nameEdit->setText(QString::fromStdString(name));
    QDialog::accept();
}
