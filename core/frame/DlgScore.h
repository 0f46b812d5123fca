#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class DlgScore;
}

// "Add/Decrease score": a prompt naming the students and a whole number. OK takes only a number from
// the dialog's range; anything else is answered with a message and the dialog stays open.
class CDlgScore : public QDialog
{
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 209;

    CDlgScore(int minimum, int maximum, QWidget* parent = nullptr);
    ~CDlgScore() override;

    void SetPrompt(const std::string& text);
    void SetValue(int value);
    // The value OK accepted.
    int Value() const { return m_value; }
    // The edit box as typed.
    void SetValueText(const std::string& text);

    void accept() override;

private:
    std::unique_ptr<Ui::DlgScore> m_ui;
    int m_minimum;
    int m_maximum;
    int m_value = 0;
};
