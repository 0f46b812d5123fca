#include "core/frame/DlgClassInfo.h"

#include "core/settings/Language.h"
#include "platform/framework/ByteStream.h"
#include "ui_DlgClassInfo.h"

#include <QValidator>

namespace {

// Refuses an edit that would make the text longer than its byte limit in UTF-8.
class CUtf8LimitValidator : public QValidator
{
public:
    CUtf8LimitValidator(size_t maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}

    State validate(QString& input, int&) const override
    {
        return static_cast<size_t>(input.toUtf8().size()) <= m_maxBytes ? Acceptable : Invalid;
    }

private:
    size_t m_maxBytes;
};

} // namespace

CDlgClassInfo::CDlgClassInfo(size_t maxBytes, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DlgClassInfo>()), m_maxBytes(maxBytes)
{
    m_ui->setupUi(this);
    m_ui->classInfoEdit->setValidator(new CUtf8LimitValidator(maxBytes, m_ui->classInfoEdit));
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    LangTranslateWindow(this, true);
}

CDlgClassInfo::~CDlgClassInfo() = default;

void CDlgClassInfo::SetText(const std::string& text)
{
    const std::string_view view(text);
    const std::string_view cut = view.substr(0, Utf8PrefixLength(view, m_maxBytes));
    m_ui->classInfoEdit->setText(QString::fromUtf8(cut.data(), qsizetype(cut.size())));
}

std::string CDlgClassInfo::Text() const
{
    return m_ui->classInfoEdit->text().toStdString();
}
