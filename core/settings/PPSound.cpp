#include "core/settings/PPSound.h"

#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "ui_PPSound.h"

#include <QFileDialog>

CPPSound::CPPSound(CClientEnv& env, QWidget* parent) : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PPSound>())
{
    m_ui->setupUi(this);
    // In the order of the event sounds.
    m_checks = {m_ui->playHandupCheck,     m_ui->playStartVoiceCheck, m_ui->playAskForTalkCheck,
                m_ui->playRcvRequestCheck, m_ui->playStartClassCheck, m_ui->playRcvMsgCheck};
    m_edits = {m_ui->fileHandupEdit,     m_ui->fileStartVoiceEdit, m_ui->fileAskForTalkEdit,
               m_ui->fileRcvRequestEdit, m_ui->fileStartClassEdit, m_ui->fileRcvMsgEdit};
    const std::array<QPushButton*, 6> browse = {m_ui->browseHandupButton,     m_ui->browseStartVoiceButton,
                                                m_ui->browseAskForTalkButton, m_ui->browseRcvRequestButton,
                                                m_ui->browseStartClassButton, m_ui->browseRcvMsgButton};
    for (int i = 0; i < EventSoundCount; ++i) {
        EventSoundEntry& sound = m_env.m_sounds[size_t(i)];
        QAbstractButton* check = m_checks[size_t(i)];
        m_bind.Add<uint32_t, int>(
            check, [&sound] { return sound.play; }, [&sound](const uint32_t& v) { sound.play = v; },
            [](const uint32_t& v) { return v != 0 ? 1 : 0; }, [](const int& v) { return uint32_t(v); },
            [check] { return check->isChecked() ? 1 : 0; }, [check](const int& v) { check->setChecked(v != 0); });
        m_bind.Text(m_edits[size_t(i)], sound.path, kPathBytes);
        connect(browse[size_t(i)], &QPushButton::clicked, this, [this, i] { OnBrowse(i); });
    }
}

CPPSound::~CPPSound() = default;

void CPPSound::OnBrowse(int sound)
{
    if (sound < 0 || sound >= EventSoundCount)
        return;
    TakeValues();
    QLineEdit* edit = m_edits[size_t(sound)];
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("WaveFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Wave files(*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    if (!edit->text().isEmpty())
        dialog.selectFile(edit->text());
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        edit->setText(chosen.front());
}
