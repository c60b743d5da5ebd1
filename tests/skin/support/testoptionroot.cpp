#include "testoptionroot.h"

#include <QVariant>

namespace skintest {

namespace {

void resetPushButton(skin::KSkinOptionPushButton *button)
{
    button->setBg(QColor(0xff, 0xff, 0xff));
    button->setBghover(QColor(0xeb, 0xf1, 0xfb));
    button->setBgclicked(QColor(0xd6, 0xe8, 0xfb));
    button->setBgdisabled(QColor(0xf5, 0xf5, 0xf5));
    button->setTx(QColor(0x42, 0x42, 0x42));
    button->setTxhover(QColor(0x23, 0x85, 0xea));
    button->setTxclicked(QColor(0x1c, 0x6a, 0xbb));
    button->setTxdisabled(QColor(0xb1, 0xb1, 0xb1));
    button->setBd(QColor(0xaa, 0xaa, 0xaa));
    button->setBdhover(QColor(0xc3, 0xd8, 0xff));
    button->setBdclicked(QColor(0x5c, 0x8c, 0xe4));
    button->setBddisabled(QColor(0xdd, 0xdd, 0xdd));
    button->setTxgrad(QLinearGradient());
    button->setTxgradEnabled(false);
    button->setTxoutlineEnable(false);
    for (const QByteArray &name : button->dynamicPropertyNames())
        button->setProperty(name.constData(), QVariant());
}

} // namespace

TestOptionRoot::TestOptionRoot()
{
    m_pushButton = new skin::KSkinOptionPushButton(this);
    m_pushButtonTextLight = new skin::KSkinOptionPushButtonTextLight(this);
    m_pushButtonTextStrong = new skin::KSkinOptionPushButtonTextStrong(this);
    m_peSlider = new skin::KSkinOptionPeSlider(this);
    m_menuItem = new skin::KSkinOptionMenuItem(this);
    resetOptions();
    resetCount = 0;
}

void TestOptionRoot::resetOptions()
{
    ++resetCount;
    resetPushButton(m_pushButton);
    resetPushButton(m_pushButtonTextLight);
    resetPushButton(m_pushButtonTextStrong);
    m_pushButtonTextLight->setTx(Qt::white);
    m_pushButtonTextStrong->setTx(Qt::black);

    m_peSlider->setLeftBg(QColor(0x22, 0x85, 0xea));
    m_peSlider->setLeftBgDisabled(QColor(0xbf, 0xc0, 0xc5));
    m_peSlider->setRightBg(QColor(0xbf, 0xc0, 0xc5));
    m_peSlider->setRightBgDisabled(QColor(0xe0, 0xe0, 0xe0));
    m_peSlider->setSliderbd(QColor(0x22, 0x85, 0xea));
    m_peSlider->setSliderbdDisabled(QColor(0xbf, 0xc0, 0xc5));
    m_peSlider->setSliderbdhover(QColor(0x5b, 0x88, 0xe3));
    m_peSlider->setSliderbddown(QColor(0x5b, 0x88, 0xe3));
    m_peSlider->setSliderbg(Qt::white);
    m_peSlider->setSliderbgDisabled(Qt::white);
    m_peSlider->setSliderbghover(QColor(0xf1, 0xf7, 0xfb));
    m_peSlider->setSliderbgdown(QColor(0xd5, 0xe6, 0xf5));

    m_menuItem->setSeparator(QColor(0xe0, 0xe0, 0xe0));
    m_menuItem->setHover(QColor(0xeb, 0xf1, 0xfb));
    m_menuItem->setBg(Qt::white);
    m_menuItem->setSeparatorBg(Qt::white);
    m_menuItem->setFontColor(QColor(0x42, 0x42, 0x42));
    m_menuItem->setShortcut(QColor(0x9f, 0x9f, 0x9f));
    m_menuItem->setFrame(QColor(0xbf, 0xbf, 0xbf));
    for (QObject *option : children()) {
        if (option != m_pushButton && option != m_pushButtonTextLight && option != m_pushButtonTextStrong) {
            for (const QByteArray &name : option->dynamicPropertyNames())
                option->setProperty(name.constData(), QVariant());
        }
        option->setObjectName(QString());
    }
}

} // namespace skintest
