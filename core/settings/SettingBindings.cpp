#include "core/settings/SettingBindings.h"

#include "core/settings/Language.h"
#include "platform/framework/ByteStream.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QSlider>

namespace {

std::string CutUtf8(const QString& text, size_t maxBytes)
{
    std::string bytes = text.toStdString();
    bytes.resize(Utf8PrefixLength(bytes, maxBytes));
    return bytes;
}

} // namespace

QString CSettingBindings::RangeMessage(int minimum, int maximum)
{
    QString text = LangQString("Please enter an integer between %d and %d.");
    const int first = text.indexOf(QStringLiteral("%d"));
    if (first >= 0)
        text.replace(first, 2, QString::number(minimum));
    const int second = text.indexOf(QStringLiteral("%d"));
    if (second >= 0)
        text.replace(second, 2, QString::number(maximum));
    return text;
}

CSettingBindings::Binding& CSettingBindings::Check(QAbstractButton* box, int32_t& setting)
{
    int32_t* field = &setting;
    return Add<int32_t, int>(
        box, [field] { return *field; }, [field](const int32_t& v) { *field = v; },
        [](const int32_t& v) { return v != 0 ? 1 : 0; }, [](const int& v) { return int32_t(v); },
        [box] { return box->isChecked() ? 1 : 0; }, [box](const int& v) { box->setChecked(v != 0); });
}

CSettingBindings::Binding& CSettingBindings::Slider(QSlider* slider, int32_t& setting, int minimum, int maximum,
                                                    int fallback)
{
    slider->setRange(minimum, maximum);
    int32_t* field = &setting;
    return Add<int32_t, int>(
        slider, [field] { return *field; }, [field](const int32_t& v) { *field = v; },
        [=](const int32_t& v) { return v >= minimum && v <= maximum ? int(v) : fallback; },
        [](const int& v) { return int32_t(v); }, [slider] { return slider->value(); },
        [slider](const int& v) { slider->setValue(v); });
}

CSettingBindings::Binding& CSettingBindings::Index(QComboBox* list, int32_t& setting)
{
    int32_t* field = &setting;
    return Add<int32_t, int>(
        list, [field] { return *field; }, [field](const int32_t& v) { *field = v; },
        [list](const int32_t& v) { return v >= 0 && v < list->count() ? int(v) : -1; },
        [](const int& v) { return int32_t(v); }, [list] { return list->currentIndex(); },
        [list](const int& v) { list->setCurrentIndex(v); });
}

CSettingBindings::Binding& CSettingBindings::Radio(std::vector<QAbstractButton*> buttons, int32_t& setting)
{
    int32_t* field = &setting;
    auto read = [buttons] {
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked())
                return int(i);
        }
        return -1;
    };
    auto show = [buttons](const int& v) {
        for (size_t i = 0; i < buttons.size(); ++i) {
            // Exclusive groups refuse to uncheck their checked button; turning the group's
            // exclusivity off for the moment lets a value without a button show none.
            buttons[i]->setAutoExclusive(false);
            buttons[i]->setChecked(int(i) == v);
            buttons[i]->setAutoExclusive(true);
        }
    };
    return Add<int32_t, int>(
        buttons.empty() ? nullptr : buttons.front(), [field] { return *field; },
        [field](const int32_t& v) { *field = v; }, [](const int32_t& v) { return int(v); },
        [](const int& v) { return int32_t(v); }, read, show);
}

CSettingBindings::Binding& CSettingBindings::Number(QLineEdit* edit, int32_t& setting, int minimum, int maximum)
{
    int32_t* field = &setting;
    return Number(
        edit, [field] { return *field; }, [field](const int32_t& v) { *field = v; }, minimum, maximum);
}

CSettingBindings::Binding& CSettingBindings::Number(QLineEdit* edit, std::function<int32_t()> get,
                                                    std::function<void(const int32_t&)> set, int minimum, int maximum)
{
    // Digits only; a number outside the range can still be typed and is refused when stored.
    auto* validator = new QIntValidator(minimum < 0 ? minimum : 0, maximum, edit);
    edit->setValidator(validator);
    return Add<int32_t, QString>(
        edit, std::move(get), std::move(set), [](const int32_t& v) { return QString::number(v); },
        [](const QString& v) { return int32_t(v.toInt()); }, [edit] { return edit->text().trimmed(); },
        [edit](const QString& v) { edit->setText(v); },
        [=](const QString& v) {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            return ok && n >= minimum && n <= maximum ? QString() : RangeMessage(minimum, maximum);
        });
}

CSettingBindings::Binding& CSettingBindings::Text(QLineEdit* edit, std::string& setting, size_t maxBytes)
{
    std::string* field = &setting;
    return Add<std::string, QString>(
        edit, [field] { return *field; }, [field](const std::string& v) { *field = v; },
        [](const std::string& v) { return QString::fromStdString(v); },
        [maxBytes](const QString& v) { return CutUtf8(v, maxBytes); }, [edit] { return edit->text(); },
        [edit](const QString& v) { edit->setText(v); });
}

CSettingBindings::Binding& CSettingBindings::Text(QComboBox* list, std::string& setting, size_t maxBytes)
{
    std::string* field = &setting;
    return Add<std::string, QString>(
        list, [field] { return *field; }, [field](const std::string& v) { *field = v; },
        [](const std::string& v) { return QString::fromStdString(v); },
        [maxBytes](const QString& v) { return CutUtf8(v, maxBytes); }, [list] { return list->currentText(); },
        [list](const QString& v) { list->setEditText(v); });
}

void CSettingBindings::Load()
{
    for (auto& binding : m_bindings)
        binding->Load();
    m_loaded = true;
}

CSettingBindings::Binding* CSettingBindings::Validate(QString* message) const
{
    for (const auto& binding : m_bindings) {
        const QString refusal = binding->Validate();
        if (!refusal.isEmpty()) {
            if (message)
                *message = refusal;
            return binding.get();
        }
    }
    return nullptr;
}

void CSettingBindings::Store()
{
    if (!m_loaded)
        return;
    for (auto& binding : m_bindings)
        binding->Store();
}

void CSettingBindings::Restore()
{
    for (auto& binding : m_bindings)
        binding->Restore();
}
