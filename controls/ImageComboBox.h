#pragma once

#include <QComboBox>

class CImageList;

// A combo box whose items are images of an image list: an item's data is the index of its image.
// Without an image list it is a plain combo box (the button bar's address box). It has the flat
// hover look of the colour picker. UI thread only.
class CImageComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CImageComboBox(QWidget* parent = nullptr);
    ~CImageComboBox() override;

    // The list stays the owner's.
    void SetImageList(const CImageList* images);
    const CImageList* ImageList() const { return m_pImageList; }
    // One item showing image index.
    int AddItem(int index);
    int BorderState() const { return m_borderState; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class CDelegate;

    bool m_bPressed = false;
    const CImageList* m_pImageList = nullptr;
    int m_borderState = 1;
};
