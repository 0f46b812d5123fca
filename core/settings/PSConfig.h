#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class CSettingsPage;
class QPushButton;
class QTabWidget;

// The settings sheet of command 32799: a modal sheet whose pages edit the environment's settings in
// memory (the settings files are written at exit). Pages in tab order: "Compress", "Multimedia
// device", "Classroom setting", "Sound", "Assistant mangager" (only for the teacher, role 1),
// "Network", "Server", "Personal attribute". A page is filled the first time it is shown and its
// values are taken when the user leaves it and on OK; a refused value keeps the page open. Cancel
// puts back every setting a page changed. The main frame applies what needs more than a new value
// once the sheet is closed. UI thread only.
class CPSConfig : public QDialog
{
    Q_OBJECT

public:
    // Sends a request on the session link (the password change of "Personal attribute").
    using SessionSender = std::function<void(std::span<const uint8_t>)>;

    CPSConfig(CClientEnv& env, QWidget* parent, SessionSender sendSession);
    ~CPSConfig() override;

    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    CSettingsPage* Page(int index) const;
    // The page of that class, or nullptr when the sheet has none.
    template <class P> P* FindPage() const
    {
        for (CSettingsPage* page : m_pages) {
            if (auto* p = qobject_cast<P*>(page))
                return p;
        }
        return nullptr;
    }

    // OK: the shown page's values must be accepted; then every filled page takes its values.
    void accept() override;
    // Cancel, Esc or closing: every filled page puts back what it changed.
    void reject() override;

private:
    void OnInitDialog();
    void OnPageChanged(int index);

    std::vector<CSettingsPage*> m_pages; // children of the tab widget
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_active = 0;
    bool m_changingBack = false;
};

// The settings whose change the main frame applies once the sheet is closed.
struct ConfigApplyState
{
    int32_t receiveProtocol = 0;
    std::string multicastBindIP;
    uint32_t wbColor = 0;
    int32_t autoHideTools = 0;
    int32_t showInfo = 0;

    static ConfigApplyState Of(const CClientEnv& env);
};

// What the frame does after the sheet, besides giving the UDP socket the send speed (always).
struct ConfigApplySteps
{
    // The bind address changed (letter case aside) while multicast was or is the receive protocol:
    // the class multicast socket is made again.
    bool reopenMulticast = false;
    bool redrawBoard = false;        // the whiteboard colour changed
    bool applyBoardSettings = false; // the tools' auto-hide changed
    bool slideStatusPanel = false;   // the status panel is shown or hidden
};

ConfigApplySteps StepsAfterConfig(const ConfigApplyState& before, const ConfigApplyState& after);
