#pragma once
// One message between the reporter and its dialog host, framed for a byte stream:
//   "ZDLG" | version u16 | type u16 | payload length u32 | payload
// The payload is a list of fields: tag u16 | length u32 | bytes. Numbers are little-endian. A reader
// skips tags it does not know, so either side may add fields without breaking the other; a frame of
// another version is refused as a whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint16_t kDialogProtocolVersion = 1;
// Far above any report; a longer frame is taken for garbage rather than awaited.
inline constexpr std::uint32_t kDialogMessageMaxPayload = 64u << 20;
inline constexpr std::size_t kDialogFrameHeaderSize = 12;

class TDialogMessage {
 public:
  TDialogMessage() = default;
  explicit TDialogMessage(std::uint16_t type) : type_(type) {}

  std::uint16_t Type() const { return type_; }
  void SetType(std::uint16_t type) { type_ = type; }

  void SetBytes(std::uint16_t tag, std::string_view value);
  void SetNumber(std::uint16_t tag, std::int64_t value);
  void SetFlag(std::uint16_t tag, bool value) { SetNumber(tag, value ? 1 : 0); }
  void SetList(std::uint16_t tag, const std::vector<std::string> &values);

  bool Has(std::uint16_t tag) const { return Find(tag) != nullptr; }
  std::string Bytes(std::uint16_t tag, const std::string &fallback = {}) const;
  std::int64_t Number(std::uint16_t tag, std::int64_t fallback = 0) const;
  bool Flag(std::uint16_t tag, bool fallback = false) const { return Number(tag, fallback ? 1 : 0) != 0; }
  // nullopt when the field is missing or not a well-formed list.
  std::optional<std::vector<std::string>> List(std::uint16_t tag) const;

  struct Field {
    std::uint16_t Tag;
    std::string Value;
  };
  const std::vector<Field> &Fields() const { return fields_; }

 private:
  const Field *Find(std::uint16_t tag) const;

  std::uint16_t type_ = 0;
  std::vector<Field> fields_;
};

std::string EncodeDialogMessage(const TDialogMessage &message);
// The fields alone (a frame's payload), for records nested inside a field.
std::string EncodeDialogFields(const TDialogMessage &message);
bool DecodeDialogFields(std::string_view payload, TDialogMessage &message, std::string *error = nullptr);

enum class TDialogDecode { Complete, NeedMore, Invalid };
// Reads one frame from the start of `buffer`. Complete: `message` holds it and `consumed` its size.
// NeedMore: the frame is not whole yet. Invalid: the bytes are no frame of this version (`error` says
// why); the stream cannot be resynchronised and is to be dropped.
TDialogDecode DecodeDialogMessage(std::string_view buffer, TDialogMessage &message, std::size_t &consumed,
                                  std::string *error = nullptr);
