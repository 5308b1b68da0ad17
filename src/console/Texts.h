#pragma once
// Every text of the main window that the program itself writes or compares, in UTF-8, spelled
// exactly as the operator sees it. Switch captions are compared with these same constants; the
// form file holds the start captions and a test keeps the two equal.

#include <QString>
#include <array>
#include <string_view>

namespace console::text {

// Switch captions: what the next click does.
inline constexpr std::string_view kDumpOff = "显示";          // hex dump off (click shows it)
inline constexpr std::string_view kDumpOn = "不显示";         // hex dump on
inline constexpr std::string_view kPlotOff = "显示波形";      // plotting off
inline constexpr std::string_view kPlotOn = "关闭显示";       // plotting on
inline constexpr std::string_view kAutoSendOff = "自动发送";  // auto-send off
inline constexpr std::string_view kAutoSendOn = "停止发送";   // auto-send on

// Help texts of the status bar. The help button's text has an ASCII ";" before "点击[清除]".
inline constexpr std::string_view kHelpOnActivate =
    "注释：点击[显示按钮]将在数据显示框显示上传上来的十六进制数据；点击[显示波形]按钮将显示缩小10倍的"
    "距离数据波形；点击[清除]按钮将清空数据显示框和波形显示";
inline constexpr std::string_view kHelpOnButton =
    "注释：点击[显示按钮]将在数据显示框显示上传上来的十六进制数据；点击[显示波形]按钮将显示缩小10倍的"
    "距离数据波形;点击[清除]按钮将清空数据显示框和波形显示";

// Notes of the command box's presets, by item index. Notes 4 and 5 end in a blank.
inline constexpr std::array<std::string_view, 8> kCommandNotes = {
    "注释：查询iic地址",       "注释：查询输出数据",        "注释：自动输出数据", "注释：设置 IIC 地址为0XE0",
    "注释：设置波特率为9600 ", "注释：设置波特率为115200 ", "注释：保存配置",     "注释：恢复出厂配置",
};

// Operator messages in the message dialog.
inline constexpr std::string_view kPortNotOpen = "未打开串口";
inline constexpr std::string_view kBufferEmpty = "缓冲区为空";
// The link's own messages are in serial/LinkTexts.h.

// The chart's title.
inline constexpr std::string_view kChartTitle =
    "鼠标左键点击波形往左上为缩小，右下为放大；鼠标右击不放可上下左右拖动波形";

inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace console::text
