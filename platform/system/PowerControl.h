#pragma once

#include <memory>
#include <string>
#include <vector>

// Restart and power-off of this computer through systemd-logind over D-Bus.
enum class PowerAction { Reboot, PowerOff };

struct PowerAnswer
{
    bool ok = false;
    // Why not, in English, for the user (through the language lookup); empty when ok.
    std::string reason;
};

class IPowerControl
{
public:
    virtual ~IPowerControl() = default;
    // Whether the action may be taken without asking anyone (logind's CanReboot / CanPowerOff).
    virtual PowerAnswer Check(PowerAction action) = 0;
    // Asks for the action, without an interactive authorisation.
    virtual PowerAnswer Request(PowerAction action) = 0;
    // Whether an answered request takes the computer down (a dry run's does not).
    virtual bool TakesEffect() const { return true; }
};

// logind on the system bus, or on the bus at the address ORVANTA_LOGIND_BUS names (tests run a
// private one). With ORVANTA_POWER_DRY_RUN=1 a dry run instead.
std::unique_ptr<IPowerControl> CreatePowerControl();

// Asks logind on the bus at address; an empty address is the system bus.
std::unique_ptr<IPowerControl> CreateLogindPowerControl(const std::string& busAddress);

// Does nothing but log what would have been asked of logind, and answers ok.
class CDryRunPowerControl : public IPowerControl
{
public:
    PowerAnswer Check(PowerAction action) override;
    PowerAnswer Request(PowerAction action) override;
    bool TakesEffect() const override { return false; }
    const std::vector<std::string>& Log() const { return m_log; }

private:
    std::vector<std::string> m_log;
};

// logind's answer to CanReboot or CanPowerOff as the user is told it.
PowerAnswer PowerAnswerFromCan(PowerAction action, const std::string& can);
