#include "core/settings/PAssiManager.h"

#include "core/settings/ClientEnv.h"
#include "ui_PAssiManager.h"

CPAssiManager::CPAssiManager(CClientEnv& env, QWidget* parent)
    : CSettingsPage(env, parent), m_ui(std::make_unique<Ui::PAssiManager>())
{
    m_ui->setupUi(this);
    m_bind.Check(m_ui->castVideoCheck, m_env.AutoAuthoizeCastVideo);
    m_bind.Check(m_ui->castVoiceCheck, m_env.AutoAuthoizeCastVoice);
    m_bind.Check(m_ui->castScreenCheck, m_env.AutoAuthoizeCastScr);
    m_bind.Check(m_ui->runCourseCheck, m_env.AutoAuthoizeRunCourse);
    m_bind.Check(m_ui->controlStudentCheck, m_env.AutoAuthoizeControlStu);
}

CPAssiManager::~CPAssiManager() = default;
