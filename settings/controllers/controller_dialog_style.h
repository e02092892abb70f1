#pragma once

namespace dj {

// The dark style sheet that the controller pages, the mapping editor and its
// message, value and monitor dialogs share (the table's scroll bars take the
// browser's pictures).
inline constexpr char controllerDialogStyle[] =
    "QLabel{font-family:\"roboto\";font-size:13px;color:#b3b3b3;}"
    "QWidget{background:#262626;color:#b3b3b3;}"
    "QComboBox{padding-left:10px;padding-right:10px;color:#b3b3b3;background:#191919;border:1px solid black;"
    "font-family:\"roboto\";font-size:13px;}"
    "QComboBox:hover{color:white;background:#2b2b2b;}"
    "QComboBox:on{color:#b3b3b3;background:#191919;}"
    "QComboBox::drop-down{border:none;padding-right:10px;}"
    "QComboBox::down-arrow{width:18px;height:18px;image:url(:/settings/res/settings/arrow_open.svg);}"
    "QComboBox::down-arrow:on{image:url(:/settings/res/settings/arrow_close.svg);}"
    "QAbstractItemView{border:1px solid black;outline:none;font-family:\"roboto\";font-size:13px;}"
    "QAbstractItemView::item{padding-left:8px;color:#b3b3b3;background:#191919;height:26px;}"
    "QAbstractItemView::item:selected{color:white;background:#2b2b2b;border-top:1px solid black;"
    "border-bottom:1px solid black;}"
    "QAbstractItemView::item:disabled{color:grey;}"
    "QScrollBar:vertical{background:black;width:11px;margin:10px 0 10px 0;}"
    "QScrollBar:horizontal{background:black;height:11px;margin:0 10px 0 10px;}"
    "QScrollBar::handle{background:#262626;border:1px solid black;}"
    "QScrollBar::handle:vertical{border-right:none;}"
    "QScrollBar::handle:horizontal{border-bottom:none;}"
    "QScrollBar::add-line,QScrollBar::sub-line{background:black;width:10px;height:10px;}"
    "QScrollBar::up-arrow{width:12px;height:12px;image:url(:/browser/scroll_top_arrow.svg);}"
    "QScrollBar::up-arrow:hover{image:url(:/browser/scroll_top_arrow_hover.svg);}"
    "QScrollBar::down-arrow{width:12px;height:12px;image:url(:/browser/scroll_bottom_arrow.svg);}"
    "QScrollBar::down-arrow:hover{image:url(:/browser/scroll_bottom_arrow_hover.svg);}"
    "QScrollBar::left-arrow{width:12px;height:12px;image:url(:/browser/h_scroll_left_arrow.svg);}"
    "QScrollBar::left-arrow:hover{image:url(:/browser/h_scroll_left_hover.svg);}"
    "QScrollBar::right-arrow{width:12px;height:12px;image:url(:/browser/h_scroll_right_arrow.svg);}"
    "QScrollBar::right-arrow:hover{image:url(:/browser/h_scroll_right_arrow_hover.svg);}"
    "QScrollBar::add-page,QScrollBar::sub-page{background:none;}"
    "QPushButton{color:#b3b3b3;background-color:#191919;border:1px solid #60b1d6;border-radius:1px;padding:6px;"
    "font-family:\"roboto\";font-weight:bold;font-size:12px;}"
    "QPushButton:hover{color:#ffffff;background-color:#2b2b2b;}"
    "QPushButton:pressed{color:#4C4C4C;background-color:#141414;}"
    "QPushButton:disabled{color:#4C4C4C;border-color:#111111;background-color:rgba(38, 38, 38, 50%);}"
    "QPushButton::menu-indicator{background:transparent;}"
    "QLineEdit{background:qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #212121, "
    "stop:1 #121212);color:#b3b3b3;selection-color:white;selection-background-color:#60b1d6;"
    "border:1px solid #333333;font-family:\"roboto\";font-size:13px;}"
    "QTableWidget{border:1px solid black;background:#262626;alternate-background-color:#191919;color:white;"
    "font-weight:bold;}"
    "QHeaderView{background:transparent;}"
    "QHeaderView::section{height:25px;border:none;border-right:1px solid black;border-bottom:1px solid black;"
    "color:#b3b3b3;font-weight:bold;background:#515e67;padding-left:1px;padding-right:1px;"
    "qproperty-defaultAlignment:AlignCenter;}"
    "QHeaderView::section:last{border-right:none;}"
    "QTableWidget::item{background:transparent;margin:0px;}"
    "QTableWidget::item:hover,QTableWidget::item:selected{background:#60b1d6;}"
    "QTableWidget QScrollBar:vertical{width:14px;margin:0;border-image:url(:/browser/scroll_bgnd.svg);}"
    "QTableWidget QScrollBar:horizontal{height:14px;margin:0;border-image:url(:/browser/h_scroll_bgnd.svg);}"
    "QTableWidget QScrollBar::handle{min-width:6px;min-height:6px;border-image:url(:/browser/scroll_thumb.svg);}"
    "QTableWidget QScrollBar::add-line,QTableWidget QScrollBar::sub-line{background:transparent;width:10px;"
    "height:10px;}"
    "QTableWidget QScrollBar::up-arrow,QTableWidget QScrollBar::down-arrow,QTableWidget QScrollBar::left-arrow,"
    "QTableWidget QScrollBar::right-arrow{image:none;}"
    "QTextEdit{color:#b3b3b3;background:black;border:none;selection-color:white;"
    "selection-background-color:#60b1d6;font-family:\"Roboto\";font-weight:bold;font-size:11px;}"
    "QProgressBar{border:1px solid grey;border-radius:2px;text-align:center;color:white;}"
    "QProgressBar::chunk{background-color:#05B8CC;width:10px;}";

// The group boxes of the message and value editors, with their check indicators.
inline constexpr char controllerGroupBoxStyle[] =
    "QGroupBox{border: 2px solid #333333;font-weight: bold;color:white;margin-top: 2ex;}"
    "QGroupBox::title{subcontrol-origin: margin;subcontrol-position: top left;padding: 0 3px;}"
    "QGroupBox::indicator:unchecked{image:url(:/sampler/checkbox_normal_settings.png);}"
    "QGroupBox::indicator:checked{image:url(:/sampler/checkbox_selected_settings.png);}";

// The black dialog that the mapping editor opens the value editor in.
inline constexpr char actionEditorStyle[] =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QAbstractButton{font-weight: bold;"
    "text-align: center;color:#E6E6E6}QLabel{font-weight: bold;color:#E6E6E6}QGroupBox{font-weight: "
    "bold;color:#E6E6E6}";

} // namespace dj
