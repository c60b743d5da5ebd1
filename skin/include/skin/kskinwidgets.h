#pragma once

#include <skin/kskinglobal.h>

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

namespace skin {

// The skinned widget classes as the style knows them: by class identity
// (QObject::inherits, which holds across shared libraries where a
// dynamic_cast may not) and through Qt properties that the widgets supply:
// "xRadius" and "yRadius" (double) of a push button, "buttonLook" (bool) of a
// combo box, "menuButtonWidth" (int) of a tool button. The widgets that give
// them their behaviour are made elsewhere; here each is its meta-object and
// a constructor.

class KSKIN_EXPORT KSMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KSMainWindow(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KImageView : public QWidget
{
    Q_OBJECT
public:
    explicit KImageView(QWidget *parent = nullptr);
Q_SIGNALS:
    void scaleChanged(double scale);
    void fitModeChanged(unsigned mode);
};

class KSKIN_EXPORT KImageStatusView : public QWidget
{
    Q_OBJECT
public:
    explicit KImageStatusView(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KImageFormats : public QObject
{
    Q_OBJECT
public:
    explicit KImageFormats(QObject *parent = nullptr);
};

class KSKIN_EXPORT KImageLoader : public QObject
{
    Q_OBJECT
public:
    explicit KImageLoader(QObject *parent = nullptr);
};

// A line edit that the style gives its hover and focus border.
class KSKIN_EXPORT KLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KLineEdit(QWidget *parent = nullptr);
};

// A menu painted by the skin; it paints with KStyleOptionMenuItem and
// KStyleOptionMenuFrame.
class KSKIN_EXPORT KMenu : public QMenu
{
    Q_OBJECT
public:
    explicit KMenu(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KPushButton(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KPushButtonEx : public QPushButton
{
    Q_OBJECT
public:
    explicit KPushButtonEx(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit KScrollBar(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KSlider : public QSlider
{
    Q_OBJECT
public:
    explicit KSlider(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit KSpinBox(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit KToolButton(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit KComboBox(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KComboBoxDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit KComboBoxDelegate(QObject *parent = nullptr);
};

class KSKIN_EXPORT KComboBoxEx : public QComboBox
{
    Q_OBJECT
public:
    explicit KComboBoxEx(QWidget *parent = nullptr);
};

class KSKIN_EXPORT KProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit KProgressBar(QWidget *parent = nullptr);
};

// The separate shadow window that follows a target window. Its painting and
// its show timer belong to the program; here is its geometry rule: the
// shadow covers the target and `shadowWidth` pixels on each side.
class KSKIN_EXPORT KShadowBorder : public QWidget
{
    Q_OBJECT
public:
    explicit KShadowBorder(QWidget *target = nullptr, int shadowWidth = 10, QWidget *parent = nullptr);

    QWidget *target() const { return m_target; }
    int shadowWidth() const { return m_shadowWidth; }
    void setStackBelowTarget(bool below) { m_stackBelowTarget = below; }
    // The hidden shadow is shown again only while this is negative.
    void setShowDelayState(int state) { m_showDelayState = state; }

    // Places the shadow around the target; nativeGeometry takes the target's
    // native window geometry instead of its widget geometry.
    void followTarget(bool nativeGeometry);

public Q_SLOTS:
    void onDelayedShowTimer();

protected:
    // True hides the shadow whatever the target does.
    virtual bool isSuppressed() const { return false; }

private:
    QPointer<QWidget> m_target;
    int m_shadowWidth;
    bool m_stackBelowTarget = false;
    int m_showDelayState = -1;
};

} // namespace skin
