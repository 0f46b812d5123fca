#include "board/DrawTextEdit.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

QSize FitTextSize(const std::string& text, int lineHeight, const std::function<double(unsigned char)>& charWidth)
{
    const size_t n = std::min<size_t>(text.size(), 1024);
    double widest = 0;
    double current = 0;
    double height = 0;
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xC0) {
            // A character of several bytes: as wide as a line is high.
            current += lineHeight;
            ++i;
            while (i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
        } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            height += lineHeight * 1.2;
            current = 0;
            ++i;
        } else {
            current += c >= 0x80 ? lineHeight : charWidth(c);
            ++i;
        }
        if (current > widest)
            widest = current;
    }
    return QSize(int(widest + lineHeight), int(height + lineHeight * 1.2 + 1.0));
}

QSize TypedTextWindowSize(const QString& text, const QFont& font, int cursorWidth, int frameWidth)
{
    qreal widest = 0;
    qreal height = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        QTextLine laid = layout.createLine();
        laid.setLeadingIncluded(true);
        laid.setLineWidth(1e6);
        layout.endLayout();
        widest = std::max(widest, laid.naturalTextWidth());
        height += laid.height();
    }
    return QSize(int(std::ceil(widest)) + cursorWidth + 2 * frameWidth, int(std::ceil(height)) + 2 * frameWidth);
}

size_t Utf8Length(const std::string& text)
{
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

namespace {

std::string ToWindowsBreaks(const QString& text)
{
    std::string out;
    const std::string utf8 = text.toStdString();
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out += '\r';
        out += utf8[i];
    }
    return out;
}

QString ToEditText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.remove(QLatin1Char('\r'));
    return s;
}

} // namespace

// The edit window: Escape closes it without its text; every change refits it. It scrolls to the
// cursor but has no scroll bars, which would take the room its text was given.
class CDrawTextEdit::CWindow : public QPlainTextEdit
{
public:
    CWindow(CDrawTextEdit& owner, QWidget* parent) : QPlainTextEdit(parent), m_owner(owner)
    {
        setObjectName(QStringLiteral("DrawTextEdit"));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        document()->setDocumentMargin(0);
        setTabChangesFocus(false);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { m_owner.FitToText(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            m_owner.OnEscape();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    CDrawTextEdit& m_owner;
};

CDrawTextEdit::CDrawTextEdit() = default;

CDrawTextEdit::~CDrawTextEdit()
{
    delete m_window.data();
}

const std::string& CDrawTextEdit::Text() const
{
    TakeWindowText();
    return m_text;
}

void CDrawTextEdit::TakeWindowText() const
{
    if (m_window)
        m_text = ToWindowsBreaks(m_window->toPlainText());
}

void CDrawTextEdit::SetText(const std::string& text)
{
    m_text = text;
    if (m_window)
        m_window->setPlainText(ToEditText(text));
}

void CDrawTextEdit::Create(QWidget* parent, const QRect& rect, const QFont& font, int lineHeight, bool fit,
                           std::function<void()> onEscape)
{
    Destroy();
    m_fit = fit;
    m_open = true;
    m_rect = rect;
    m_onEscape = std::move(onEscape);
    if (parent) {
        m_window = new CWindow(*this, parent);
        m_window->setGeometry(rect);
        m_window->setPlainText(ToEditText(m_text));
        m_window->show();
    }
    SetTextFont(font, lineHeight);
}

void CDrawTextEdit::SetTextFont(const QFont& font, int lineHeight)
{
    m_font = font;
    m_lineHeight = lineHeight;
    if (m_window)
        m_window->setFont(font);
    FitToText();
}

void CDrawTextEdit::FitToText()
{
    if (!m_fit || !m_open)
        return;
    const std::string& text = Text();
    if (Utf8Length(text) >= kNoFitLength)
        return;
    const QFontMetricsF metrics(m_font);
    const QSize size =
        FitTextSize(text, m_lineHeight, [&metrics](unsigned char c) { return metrics.horizontalAdvance(QChar(c)); });
    m_rect.setSize(size);
    if (m_window)
        m_window->setGeometry(WindowRect());
}

QRect CDrawTextEdit::WindowRect() const
{
    if (!m_window)
        return m_rect;
    const QSize text =
        TypedTextWindowSize(m_window->toPlainText(), m_font, m_window->cursorWidth(), m_window->frameWidth());
    return QRect(m_rect.topLeft(), m_rect.size().expandedTo(text));
}

void CDrawTextEdit::Focus()
{
    if (m_window)
        m_window->setFocus();
}

void CDrawTextEdit::Destroy()
{
    if (!m_open)
        return;
    TakeWindowText();
    // The box keeps the size fitted to its text, which the window over it may exceed.
    if (m_window) {
        // The window may be closing from inside its own handler.
        m_window->hide();
        m_window->deleteLater();
        m_window.clear();
    }
    m_finalRect = m_rect;
    m_open = false;
}

void CDrawTextEdit::OnEscape()
{
    if (m_window)
        m_window->clear();
    m_text.clear();
    Destroy();
    m_text.clear();
    if (m_onEscape)
        m_onEscape();
}
