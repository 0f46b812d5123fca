#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QSlider;
class QWidget;

// The controls of a settings page bound to the settings they edit, in both directions.
//
// Load puts each setting into its control and remembers what the control then shows. Store writes
// back only the settings whose controls the user changed since, so a value the control cannot show
// as it is (a list item that does not exist, a number outside a slider's range) is never replaced
// by what the control happens to show. Validate refuses a typed number outside its range before
// anything is stored. Restore puts every setting that Store changed back to its value at the first
// Load, which is what Cancel does.
class CSettingBindings
{
public:
    // One bound setting; kept by the bindings, usable by the page to store it at once.
    class Binding
    {
    public:
        virtual ~Binding() = default;
        virtual void Load() = 0;
        // Empty, or the message that refuses the control's value.
        virtual QString Validate() const = 0;
        virtual void Store() = 0;
        virtual void Restore() = 0;
        virtual QWidget* Control() const = 0;
    };

    // A setting seen through its control's value: get and set reach the setting, toControl and
    // fromControl convert, read and show reach the control. Values compare with ==.
    template <class Setting, class Shown>
    Binding& Add(QWidget* control, std::function<Setting()> get, std::function<void(const Setting&)> set,
                 std::function<Shown(const Setting&)> toControl, std::function<Setting(const Shown&)> fromControl,
                 std::function<Shown()> read, std::function<void(const Shown&)> show,
                 std::function<QString(const Shown&)> validate = {});

    // Check box: 0 or 1 (any other non-zero value shows as checked and stays unless changed).
    Binding& Check(QAbstractButton* box, int32_t& setting);
    // Slider over [minimum, maximum]; a setting outside shows fallback.
    Binding& Slider(QSlider* slider, int32_t& setting, int minimum, int maximum, int fallback);
    // Drop-down list by item index; an index without an item shows no selection.
    Binding& Index(QComboBox* list, int32_t& setting);
    // Radio group: button i stands for the value i.
    Binding& Radio(std::vector<QAbstractButton*> buttons, int32_t& setting);
    // Number edit accepting [minimum, maximum]; a value outside is refused with the framework's
    // message.
    Binding& Number(QLineEdit* edit, int32_t& setting, int minimum, int maximum);
    Binding& Number(QLineEdit* edit, std::function<int32_t()> get, std::function<void(const int32_t&)> set, int minimum,
                    int maximum);
    // Text edit or editable list of at most maxBytes bytes of UTF-8.
    Binding& Text(QLineEdit* edit, std::string& setting, size_t maxBytes);
    Binding& Text(QComboBox* list, std::string& setting, size_t maxBytes);

    void Load();
    // The first refusal: the control and its message; nullptr when every value is accepted.
    Binding* Validate(QString* message) const;
    void Store();
    void Restore();
    bool Loaded() const { return m_loaded; }

    // The message for a number outside [minimum, maximum].
    static QString RangeMessage(int minimum, int maximum);

private:
    std::vector<std::unique_ptr<Binding>> m_bindings;
    bool m_loaded = false;
};

namespace settings_detail {

template <class Setting, class Shown> class CTypedBinding : public CSettingBindings::Binding
{
public:
    QWidget* control = nullptr;
    std::function<Setting()> get;
    std::function<void(const Setting&)> set;
    std::function<Shown(const Setting&)> toControl;
    std::function<Setting(const Shown&)> fromControl;
    std::function<Shown()> read;
    std::function<void(const Shown&)> show;
    std::function<QString(const Shown&)> validate;

    void Load() override
    {
        if (!m_haveOriginal) {
            m_original = get();
            m_haveOriginal = true;
        }
        show(toControl(get()));
        m_shown = read();
    }
    QString Validate() const override { return validate && read() != m_shown ? validate(read()) : QString(); }
    void Store() override
    {
        const Shown now = read();
        if (now == m_shown)
            return;
        set(fromControl(now));
        m_shown = now;
        m_written = true;
    }
    void Restore() override
    {
        if (m_written)
            set(m_original);
        m_written = false;
    }
    QWidget* Control() const override { return control; }

private:
    Setting m_original{};
    Shown m_shown{};
    bool m_haveOriginal = false;
    bool m_written = false;
};

} // namespace settings_detail

template <class Setting, class Shown>
CSettingBindings::Binding&
CSettingBindings::Add(QWidget* control, std::function<Setting()> get, std::function<void(const Setting&)> set,
                      std::function<Shown(const Setting&)> toControl, std::function<Setting(const Shown&)> fromControl,
                      std::function<Shown()> read, std::function<void(const Shown&)> show,
                      std::function<QString(const Shown&)> validate)
{
    auto binding = std::make_unique<settings_detail::CTypedBinding<Setting, Shown>>();
    binding->control = control;
    binding->get = std::move(get);
    binding->set = std::move(set);
    binding->toControl = std::move(toControl);
    binding->fromControl = std::move(fromControl);
    binding->read = std::move(read);
    binding->show = std::move(show);
    binding->validate = std::move(validate);
    Binding& added = *binding;
    m_bindings.push_back(std::move(binding));
    return added;
}
