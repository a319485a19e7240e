/*
 * Decodes the reporter data a module carries. ReadEmbeddedDataOfFile tries the ELF section first
 * and falls back to the block appended to the file. Both parsers read fields in an order set by
 * the data version through TByteReader, whose EStreamError on short data turns into none. Both
 * also pass the options stream to options.LoadFromStream and the debug part to ReadDebugPart.
 * ZlibInflate inflates each compressed block, with a cap on its size.
 */
#include "crash/capture/EmbeddedData.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "crash/capture/ElfFile.h"

namespace {

// Compared with the version after NormalizeDataVersion, so stored 600 to 602 pass as 6000 to 6002.
constexpr std::uint16_t kNewestDataVersion = 6006;

// Debug part: from 500 on, 4 check bytes and a zlib block; from 450 a zlib block; older ones plain.
bool ReadDebugPart(const std::string &part, std::uint16_t version, TEmbeddedData &data, bool deferDebug) {
  // An empty debug part counts as success and leaves all the debug fields unset.
  if (part.empty()) return true;
  std::string rest = part;
  if (version >= 500) {
    if (rest.size() < 4) return false;
    data.DebugCheck = rest.substr(0, 4);
    rest.erase(0, 4);
  }
  // With deferDebug the stream is stored without being inflated, so damage in it is not found
  // here.
  if (version >= 450 && deferDebug) {
    data.DebugStream = std::move(rest);
  } else if (version >= 450) {
    auto inflated = ZlibInflate(rest);
    if (!inflated) return false;
    data.DebugData = std::move(*inflated);
  } else {
    data.DebugData = std::move(rest);
  }
  return true;
}

}  // namespace

std::optional<std::string> ZlibInflate(const std::string &bytes) {
  // Names and line tables compress by less than 64 to 1; the reporter's blocks stay far below 256 MB.
  const std::size_t limit = std::min<std::size_t>(bytes.size() * 64 + (1u << 20), std::size_t{256} << 20);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  // Straight into the result, which starts at about the size a debug block inflates to (a few times
  // its stream) and doubles when that is short: no bounce buffer, few moves.
  std::string out;
  // For 1000 input bytes the start is max(4000, 65536) = 65536. The +1 lets the output go one byte
  // past the limit, which is how a stream that is too large gets detected.
  out.resize(std::min(limit + 1, std::max<std::size_t>(bytes.size() * 4, 64 * 1024)));
  std::size_t used = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (used == out.size()) {
      if (used > limit) break;
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    // avail_out is a uInt, so each inflate call gets at most 1 GiB of room.
    const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
    z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
    z.avail_out = static_cast<uInt>(room);
    status = inflate(&z, Z_NO_FLUSH);
    used += room - z.avail_out;
    if (used > limit) break;
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
  }
  inflateEnd(&z);
  // Only a stream that reached its end within the limit succeeds, and the spare space is then
  // trimmed.
  if (status != Z_STREAM_END || used > limit) return std::nullopt;
  out.resize(used);
  return out;
}

std::optional<TEmbeddedData> ParseResourceData(const std::string &bytes, TZeriruModuleOptions &options, bool light,
                                               bool deferDebug) {
  // Any read past the end of the data throws EStreamError, and the handler below turns it into
  // none.
  try {
    TByteReader s(bytes);
    if (!IsReporterSignature(s.Read<std::uint32_t>())) return std::nullopt;
    TEmbeddedData data;
    data.DataVersion = NormalizeDataVersion(s.Read<std::uint16_t>());
    if (data.DataVersion > kNewestDataVersion) return std::nullopt;
    data.CompileDate = s.Read<double>();
    if (data.DataVersion >= 6000) {
      data.LeakFlags = s.Read<std::uint8_t>();
      data.LeakFlagsFromMain = s.Read<std::uint8_t>();
    }
    // From version 500 on: the symbol table with a 32-bit length, the compressed options stream
    // with a 32-bit length, then the debug part as everything left.
    if (data.DataVersion >= 500) {
      data.SymbolTable = s.ReadBytes(s.Read<std::uint32_t>());
      const auto compressed = s.ReadBytes(s.Read<std::uint32_t>());
      const auto stream = ZlibInflate(compressed);
      if (!stream) return std::nullopt;
      TByteReader optionsStream(*stream);
      // Options are loaded before the debug part is checked, so they can be filled even when the
      // call later returns none.
      options.LoadFromStream(optionsStream, data.DataVersion);
      if (!light && !ReadDebugPart(s.ReadBytes(s.Remaining()), data.DataVersion, data, deferDebug)) return std::nullopt;
    } else {
      // One remainder holding the options stream and then the debug data, compressed from 450 on.
      std::string rest = s.ReadBytes(s.Remaining());
      if (data.DataVersion >= 450) {
        auto inflated = ZlibInflate(rest);
        if (!inflated) return std::nullopt;
        rest = std::move(*inflated);
      }
      TByteReader r(rest);
      options.LoadFromStream(r, data.DataVersion);
      if (!light && r.Remaining() > 0) data.DebugData = r.ReadBytes(r.Remaining());
    }
    return data;
  } catch (const EStreamError &) {
    return std::nullopt;
  }
}

std::optional<TEmbeddedData> ParseAppendedData(const std::string &bytes, TZeriruModuleOptions &options, bool light,
                                               bool deferDebug) {
  try {
    TByteReader s(bytes);
    TEmbeddedData data;
    // No signature is read here; in this flow ReadAppendedBlock has already checked it in the
    // file's trailer.
    data.DataVersion = NormalizeDataVersion(s.Read<std::uint16_t>());
    if (data.DataVersion > kNewestDataVersion) return std::nullopt;
    data.CompileDate = s.Read<double>();
    // The options stream is read uncompressed from the same reader, and the 32-bit debug length
    // follows it.
    options.LoadFromStream(s, data.DataVersion);
    if (!light) {
      const auto length = s.Read<std::uint32_t>();
      if (!ReadDebugPart(s.ReadBytes(length), data.DataVersion, data, deferDebug)) return std::nullopt;
    }
    return data;
  } catch (const EStreamError &) {
    return std::nullopt;
  }
}

std::optional<TEmbeddedData> ReadEmbeddedDataOfFile(const std::string &fileName, TZeriruModuleOptions &options,
                                                    bool light, bool deferDebug) {
  TElfFile elf;
  if (elf.Open(fileName)) {
    // A section of 4 or more bytes decides the result, even a result of none; the appended block
    // is not tried then.
    if (const auto section = elf.Section(kReporterSectionName); section && section->size() >= 4)
      return ParseResourceData(*section, options, light, deferDebug);
  }
  // Reached when the file is not a readable ELF file or has no usable section.
  if (const auto appended = ReadAppendedBlock(fileName)) return ParseAppendedData(*appended, options, light, deferDebug);
  return std::nullopt;
}
