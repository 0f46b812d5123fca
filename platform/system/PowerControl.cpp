#include "platform/system/PowerControl.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QString>
#include <QUuid>

#include <cstdlib>
#include <cstring>

namespace {

const char kService[] = "org.freedesktop.login1";
const char kPath[] = "/org/freedesktop/login1";
const char kInterface[] = "org.freedesktop.login1.Manager";
// logind answers at once; a bus that does not is no logind to wait for.
constexpr int kCallTimeoutMs = 5000;

const char* ActionName(PowerAction action)
{
    return action == PowerAction::Reboot ? "reboot" : "power off";
}

bool EnvironmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

class CLogindPowerControl : public IPowerControl
{
public:
    explicit CLogindPowerControl(const std::string& busAddress)
    {
        if (busAddress.empty()) {
            m_connection = std::make_unique<QDBusConnection>(QDBusConnection::systemBus());
        } else {
            // Each control object has its own named connection, closed with it.
            m_name = QStringLiteral("orvanta-logind-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_connection = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(QString::fromStdString(busAddress), m_name));
        }
    }
    ~CLogindPowerControl() override
    {
        m_connection.reset();
        if (!m_name.isEmpty())
            QDBusConnection::disconnectFromBus(m_name);
    }

    PowerAnswer Check(PowerAction action) override
    {
        std::string error;
        QDBusMessage reply;
        if (!Call(action == PowerAction::Reboot ? "CanReboot" : "CanPowerOff", {}, reply, error))
            return {false, error};
        const QList<QVariant> args = reply.arguments();
        if (args.isEmpty() || !args.front().canConvert<QString>())
            return {false, "The system's login manager gave no answer."};
        return PowerAnswerFromCan(action, args.front().toString().toStdString());
    }

    PowerAnswer Request(PowerAction action) override
    {
        std::string error;
        QDBusMessage reply;
        if (!Call(action == PowerAction::Reboot ? "Reboot" : "PowerOff", {QVariant(false)}, reply, error))
            return {false, error};
        return {true, {}};
    }

private:
    bool Call(const char* method, const QList<QVariant>& args, QDBusMessage& reply, std::string& error)
    {
        if (!m_connection->isConnected()) {
            error = "The system's login manager cannot be reached.";
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call.setArguments(args);
        reply = m_connection->call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            error = "The system's login manager refused: " + reply.errorMessage().toStdString();
            if (reply.errorMessage().isEmpty())
                error = "The system's login manager refused: " + reply.errorName().toStdString();
            return false;
        }
        return true;
    }

    QString m_name;
    std::unique_ptr<QDBusConnection> m_connection;
};

} // namespace

PowerAnswer PowerAnswerFromCan(PowerAction action, const std::string& can)
{
    if (can == "yes")
        return {true, {}};
    const std::string what = action == PowerAction::Reboot ? "restarted" : "shut down";
    if (can == "challenge")
        return {false, "This computer can only be " + what + " with a password."};
    if (can == "no")
        return {false, "This user may not have this computer " + what + "."};
    if (can == "na")
        return {false, "This computer cannot be " + what + " from here."};
    return {false, "The system's login manager gave no answer."};
}

PowerAnswer CDryRunPowerControl::Check(PowerAction action)
{
    m_log.push_back(std::string("check ") + ActionName(action));
    return {true, {}};
}

PowerAnswer CDryRunPowerControl::Request(PowerAction action)
{
    const std::string line = std::string("would ask logind to ") + ActionName(action);
    qInfo("power control (dry run): %s", line.c_str());
    m_log.push_back(line);
    return {true, {}};
}

std::unique_ptr<IPowerControl> CreateLogindPowerControl(const std::string& busAddress)
{
    return std::make_unique<CLogindPowerControl>(busAddress);
}

std::unique_ptr<IPowerControl> CreatePowerControl()
{
    if (EnvironmentFlag("ORVANTA_POWER_DRY_RUN"))
        return std::make_unique<CDryRunPowerControl>();
    const char* bus = std::getenv("ORVANTA_LOGIND_BUS");
    return CreateLogindPowerControl(bus ? bus : "");
}
