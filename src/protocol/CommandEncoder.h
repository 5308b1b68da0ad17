#pragma once
// Command texts: hexadecimal byte pairs such as "A5 55 15 0F", turned into the bytes to send.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// The encoder's buffer: the most bytes one command text may yield.
inline constexpr std::size_t kCommandBufferSize = 5121;
using CommandBuffer = std::array<std::uint8_t, kCommandBufferSize>;

// Value of one hexadecimal digit (either case), or -1 for any other byte.
int HexDigitValue(std::uint8_t byte);

// 16 * first + second for two hexadecimal digits, or -1 when either is not one.
int HexPairToByte(std::string_view pair);

// Encodes a command text into out. Digits pair greedily from the left; every other byte is a
// separator; a digit without a partner yields its own value. Returns the number of bytes, or
// nullopt when the text would yield more bytes than the buffer holds (nothing past it is written).
std::optional<std::size_t> HexTextToBytes(std::string_view text, CommandBuffer& out);

// The preset command texts of the command box, in list order. Each already ends in its checksum.
inline constexpr std::array<std::string_view, 8> kPresetCommands = {
    "A5 55 15 0F",  // query the IIC address
    "A5 56 01 FC",  // query the output data
    "A5 56 02 FD",  // output data automatically
    "A5 57 E0 DC",  // set the IIC address to 0xE0
    "A5 58 AE AB",  // baud rate 9600
    "A5 58 AF AC",  // baud rate 115200
    "A5 5A 01 00",  // save the configuration
    "A5 5A 02 01",  // restore the factory configuration
};

// The calibrate command text for a calibration value: "A5 B6" followed by the low 8 bits of the
// value and the frame checksum, two upper-case hexadecimal digits each (73 gives "A5 B649A4").
std::string CalibrateCommandText(std::int32_t value);

}  // namespace protocol
