// The page control's pages are inset by 4 pixels on each side, as the window
// description measures them (654 wide in a 662 wide control); Qt's styles
// inset them by 2. Only the page area changes: the tabs and the frame are
// drawn by the application's style as before.
#pragma once

#include <QProxyStyle>

class TabPageStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subElementRect(element, option, widget);
        if (element == SE_TabWidgetTabContents)
            rect.adjust(2, 0, -2, 0);
        return rect;
    }
};
