#include "controls/ImageComboBox.h"

#include "controls/FlatBorder.h"
#include "controls/ImageList.h"
#include "controls/ScrollSizes.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

// Draws an item from its image: on blue and half blended while it has the focus, on white otherwise.
class CImageComboBox::CDelegate : public QStyledItemDelegate
{
public:
    explicit CDelegate(CImageComboBox& owner) : QStyledItemDelegate(&owner), m_owner(owner) {}

    void paint(QPainter* dc, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const CImageList* images = m_owner.m_pImageList;
        const int image = index.data(Qt::UserRole).toInt();
        if (!images || image < 0 || image >= images->GetImageCount())
            return;
        const bool focus = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        dc->fillRect(option.rect, focus ? QColor(0, 0, 255) : QColor(Qt::white));
        images->Draw(*dc, image, option.rect.topLeft() + QPoint(0, 1), focus);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const CImageList* images = m_owner.m_pImageList;
        const int image = index.data(Qt::UserRole).toInt();
        if (!images || image < 0 || image >= images->GetImageCount())
            return QStyledItemDelegate::sizeHint(option, index);
        return images->ImageSize() + QSize(0, 2);
    }

private:
    CImageComboBox& m_owner;
};

CImageComboBox::CImageComboBox(QWidget* parent) : QComboBox(parent) {}

CImageComboBox::~CImageComboBox() = default;

void CImageComboBox::SetImageList(const CImageList* images)
{
    m_pImageList = images;
    if (images && !dynamic_cast<CDelegate*>(itemDelegate()))
        setItemDelegate(new CDelegate(*this));
    update();
}

int CImageComboBox::AddItem(int index)
{
    addItem(QString(), index);
    return count() - 1;
}

void CImageComboBox::paintEvent(QPaintEvent* event)
{
    if (!m_pImageList) {
        QComboBox::paintEvent(event);
    } else {
        QStylePainter dc(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText.clear();
        option.currentIcon = QIcon();
        dc.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const int image = currentData().toInt();
        if (currentIndex() >= 0 && image >= 0 && image < m_pImageList->GetImageCount()) {
            const bool focus = hasFocus();
            dc.fillRect(field, focus ? QColor(0, 0, 255) : QColor(Qt::white));
            dc.setClipRect(field);
            m_pImageList->Draw(dc, image,
                               field.topLeft() + QPoint(0, (field.height() - m_pImageList->ImageSize().height()) / 2),
                               focus);
        }
    }
    QPainter border(this);
    DrawFlatBorder(border, palette(), rect(), kScrollBarSpace, isEnabled(), m_borderState);
}

void CImageComboBox::enterEvent(QEnterEvent* event)
{
    if (!m_bPressed) {
        m_borderState = FlatBorderRaised;
        update();
    }
    QComboBox::enterEvent(event);
}

void CImageComboBox::leaveEvent(QEvent* event)
{
    m_borderState = FlatBorderFlat;
    update();
    QComboBox::leaveEvent(event);
}

void CImageComboBox::mousePressEvent(QMouseEvent* event)
{
    m_bPressed = true;
    m_borderState = FlatBorderPressed;
    QComboBox::mousePressEvent(event);
}

void CImageComboBox::mouseReleaseEvent(QMouseEvent* event)
{
    m_bPressed = false;
    update();
    QComboBox::mouseReleaseEvent(event);
}
