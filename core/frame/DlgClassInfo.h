#pragma once

#include <QDialog>

#include <cstddef>
#include <memory>
#include <string>

namespace Ui {
class DlgClassInfo;
}

// "Set class information": one line of class text that the server shows every member. The edit box
// takes at most kMaxBytes bytes of the text as it goes on the wire (UTF-8), so a text of wide
// characters holds fewer characters.
class CDlgClassInfo : public QDialog
{
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 241;

    explicit CDlgClassInfo(size_t maxBytes, QWidget* parent = nullptr);
    ~CDlgClassInfo() override;

    // A longer text is cut to the limit on a character boundary.
    void SetText(const std::string& text);
    std::string Text() const;
    size_t MaxBytes() const { return m_maxBytes; }

private:
    std::unique_ptr<Ui::DlgClassInfo> m_ui;
    size_t m_maxBytes;
};
