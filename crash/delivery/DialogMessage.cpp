/*
 * Builds and parses the framed messages exchanged with the dialog host. A TDialogMessage holds a
 * type and an ordered list of tagged byte fields, and numbers, flags and lists are all stored as
 * bytes and converted back on read. EncodeDialogMessage puts the 12-byte header before the encoded
 * fields, and DecodeDialogMessage checks that header before DecodeDialogFields fills a fresh
 * message field by field.
 */
#include "crash/delivery/DialogMessage.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'Z', 'D', 'L', 'G'};

// Appends the low `bytes` bytes of value, least significant first: 258 with 2 bytes gives 0x02
// then 0x01.
void PutLe(std::string &out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

// Returns Invalid so DecodeDialogMessage can return it directly; DecodeDialogFields drops it with
// the comma operator and returns false instead.
TDialogDecode Fail(std::string *error, const char *why) {
  if (error) *error = why;
  return TDialogDecode::Invalid;
}

}  // namespace

const TDialogMessage::Field *TDialogMessage::Find(std::uint16_t tag) const {
  for (const Field &field : fields_)
    if (field.Tag == tag) return &field;
  return nullptr;
}

// Setting a tag again replaces its value in place, so a message holds each tag once and the field
// keeps the position where it was first set.
void TDialogMessage::SetBytes(std::uint16_t tag, std::string_view value) {
  for (Field &field : fields_)
    if (field.Tag == tag) {
      field.Value.assign(value);
      return;
    }
  fields_.push_back({tag, std::string(value)});
}

void TDialogMessage::SetNumber(std::uint16_t tag, std::int64_t value) {
  std::string bytes;
  PutLe(bytes, static_cast<std::uint64_t>(value), 8);
  SetBytes(tag, bytes);
}

// Layout: item count u32, then each item as length u32 and its bytes; {"ab", ""} encodes to 2, 2,
// "ab", 0, which is 14 bytes.
void TDialogMessage::SetList(std::uint16_t tag, const std::vector<std::string> &values) {
  std::string bytes;
  PutLe(bytes, values.size(), 4);
  for (const std::string &value : values) {
    PutLe(bytes, value.size(), 4);
    bytes += value;
  }
  SetBytes(tag, bytes);
}

std::string TDialogMessage::Bytes(std::uint16_t tag, const std::string &fallback) const {
  const Field *field = Find(tag);
  return field ? field->Value : fallback;
}

std::int64_t TDialogMessage::Number(std::uint16_t tag, std::int64_t fallback) const {
  const Field *field = Find(tag);
  // Any size other than eight, an empty value included, yields the fallback rather than a partial
  // number.
  if (!field || field->Value.size() != 8) return fallback;
  return static_cast<std::int64_t>(GetLe(field->Value, 0, 8));
}

std::optional<std::vector<std::string>> TDialogMessage::List(std::uint16_t tag) const {
  const Field *field = Find(tag);
  if (!field) return std::nullopt;
  std::string_view bytes = field->Value;
  if (bytes.size() < 4) return std::nullopt;
  const std::uint64_t count = GetLe(bytes, 0, 4);
  // Each item takes at least its length: a count beyond that is garbage, not a reason to allocate.
  if (count > (bytes.size() - 4) / 4) return std::nullopt;
  std::vector<std::string> values;
  values.reserve(count);
  std::size_t at = 4;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (bytes.size() - at < 4) return std::nullopt;
    const std::uint64_t length = GetLe(bytes, at, 4);
    at += 4;
    if (length > bytes.size() - at) return std::nullopt;
    values.emplace_back(bytes.substr(at, length));
    at += length;
  }
  // Bytes left after the last item make the whole list malformed rather than being ignored.
  if (at != bytes.size()) return std::nullopt;
  return values;
}

std::string EncodeDialogFields(const TDialogMessage &message) {
  std::string payload;
  for (const TDialogMessage::Field &field : message.Fields()) {
    PutLe(payload, field.Tag, 2);
    PutLe(payload, field.Value.size(), 4);
    payload += field.Value;
  }
  return payload;
}

bool DecodeDialogFields(std::string_view payload, TDialogMessage &message, std::string *error) {
  std::size_t at = 0;
  while (at < payload.size()) {
    if (payload.size() - at < 6) return Fail(error, "dialog message field cut short"), false;
    const auto tag = static_cast<std::uint16_t>(GetLe(payload, at, 2));
    const std::uint64_t size = GetLe(payload, at + 2, 4);
    at += 6;
    if (size > payload.size() - at) return Fail(error, "dialog message field longer than its frame"), false;
    // A repeated tag overwrites the earlier value through SetBytes, so the last occurrence wins.
    message.SetBytes(tag, payload.substr(at, size));
    at += size;
  }
  return true;
}

std::string EncodeDialogMessage(const TDialogMessage &message) {
  const std::string payload = EncodeDialogFields(message);
  // A message of type 103 with one eight-byte number field has a payload of 2 + 4 + 8 = 14 bytes
  // and a frame of 26.
  std::string frame(kMagic, sizeof kMagic);
  PutLe(frame, kDialogProtocolVersion, 2);
  PutLe(frame, message.Type(), 2);
  PutLe(frame, payload.size(), 4);
  return frame + payload;
}

TDialogDecode DecodeDialogMessage(std::string_view buffer, TDialogMessage &message, std::size_t &consumed,
                                  std::string *error) {
  consumed = 0;
  // A wrong start is told as soon as its bytes are there, not after a whole header.
  for (std::size_t i = 0; i < sizeof kMagic && i < buffer.size(); ++i)
    if (buffer[i] != kMagic[i]) return Fail(error, "not a dialog message (bad magic)");
  if (buffer.size() < kDialogFrameHeaderSize) return TDialogDecode::NeedMore;
  if (GetLe(buffer, 4, 2) != kDialogProtocolVersion) return Fail(error, "dialog message of another version");
  const std::uint64_t length = GetLe(buffer, 8, 4);
  if (length > kDialogMessageMaxPayload) return Fail(error, "dialog message too long");
  // The header size was checked above, so this difference cannot wrap; a partial payload means
  // waiting for more bytes.
  if (buffer.size() - kDialogFrameHeaderSize < length) return TDialogDecode::NeedMore;
  TDialogMessage decoded(static_cast<std::uint16_t>(GetLe(buffer, 6, 2)));
  if (!DecodeDialogFields(buffer.substr(kDialogFrameHeaderSize, length), decoded, error)) return TDialogDecode::Invalid;
  // The caller's message is replaced only after the whole payload has parsed, so an Invalid result
  // leaves it as it was.
  message = std::move(decoded);
  consumed = kDialogFrameHeaderSize + length;
  return TDialogDecode::Complete;
}
