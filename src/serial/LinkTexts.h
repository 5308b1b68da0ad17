#pragma once
// The operator texts of the serial link, exactly as the operator sees them.

#include <string_view>

namespace serial {

inline constexpr std::string_view kTextCreateEventError = "CreateEvent Error!";
inline constexpr std::string_view kTextOpenFailed = "串口打开失败!";
inline constexpr std::string_view kTextSetCommMaskError = "SetCommMask Error !";
inline constexpr std::string_view kTextNoCreateThread = "No CreateThread!";
inline constexpr std::string_view kTextPostMessageError = "PostMessage Error !";
inline constexpr std::string_view kTextClearCommError = "ClearCommError !";
inline constexpr std::string_view kTextReadFileError = "ReadFile Error!";
inline constexpr std::string_view kTextSendError = "发送数据出错";
inline constexpr std::string_view kTextCommandTooLong = "指令过长";

}  // namespace serial
