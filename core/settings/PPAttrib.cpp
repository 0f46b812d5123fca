#include "core/settings/PPAttrib.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/settings/LoginHistory.h"
#include "core/wire/PasswordChange.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "ui_PPAttrib.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace {

// The text of a password edit, as the 32-byte field of the wire holds it.
std::string FieldText(const QLineEdit* edit)
{
    std::string text = edit->text().toStdString();
    text.resize(Utf8PrefixLength(text, CPPAttrib::kPasswordChars));
    return text;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

CPPAttrib::CPPAttrib(CClientEnv& env, QWidget* parent, SessionSender sendSession)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PPAttrib>()), m_sendSession(std::move(sendSession))
{
    m_ui->setupUi(this);
    connect(m_ui->changeButton, &QPushButton::clicked, this, &CPPAttrib::OnChange);
}

CPPAttrib::~CPPAttrib() = default;

void CPPAttrib::ClearEdits()
{
    m_ui->oldPasswordEdit->clear();
    m_ui->newPasswordEdit->clear();
    m_ui->confirmPasswordEdit->clear();
}

void CPPAttrib::OnChange()
{
    const std::string oldPassword = FieldText(m_ui->oldPasswordEdit);
    const std::string newPassword = FieldText(m_ui->newPasswordEdit);
    const std::string confirm = FieldText(m_ui->confirmPasswordEdit);
    // Exact comparisons: a password differing in letter case is another password.
    if (oldPassword != m_env.m_self.password) {
        LangMessageBox(this, "The old password is not correct!", "Error", MB_OK | MB_ICONINFORMATION);
        ClearEdits();
        return;
    }
    if (newPassword != confirm) {
        LangMessageBox(this, "The confirm password is not correct!", "Information", MB_OK | MB_ICONINFORMATION);
        ClearEdits();
        return;
    }

    m_env.m_self.password = newPassword;
    // A remembered password follows, or the next start would log in with the old one.
    const auto& users = m_env.m_userHistory;
    for (size_t i = 0; i < users.size(); ++i) {
        if (SameNameIgnoringCase(users[i], m_env.m_self.loginName)) {
            const std::string listed = users[i];
            RememberUser(m_env.m_userHistory, m_env.m_passwordHistory, listed, newPassword);
            break;
        }
    }

    ByteWriter w(PasswordChangeRequest::kSize);
    PasswordChangeRequest::ForOwnRecord(m_env.m_self, newPassword).Write(w);
    if (m_sendSession)
        m_sendSession(w.Buffer());
    ClearEdits();
    LangMessageBox(this, "The password has modified!", "Information", MB_OK | MB_ICONINFORMATION);
}
