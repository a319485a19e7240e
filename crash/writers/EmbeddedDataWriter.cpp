/*
 * Builds the byte blocks that hold the reporter's data, and the date value they store. The
 * appended block is version, date, options and a sized debug part, ending with its own length and
 * then the signature. The resource block starts with the signature and puts the options in
 * zlib-compressed form.
 */
#include "crash/writers/EmbeddedDataWriter.h"

#include <zlib.h>

#include "crash/capture/ByteStream.h"

std::string ZlibDeflate(const std::string &bytes) {
  // compressBound is the worst-case output size, so a single compress2 call always has room.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  // compress2 sets size to the bytes actually written, so the spare room is trimmed here.
  out.resize(size);
  return out;
}

std::string BuildAppendedData(std::uint16_t dataVersion, double compileDate, const TZeriruModuleOptions &options,
                              const std::string &debugPart) {
  TByteWriter w;
  w.Write<std::uint16_t>(dataVersion);
  w.Write<double>(compileDate);
  options.SaveToStream(w);
  w.Write<std::uint32_t>(static_cast<std::uint32_t>(debugPart.size()));
  w.Write(debugPart.data(), debugPart.size());
  // Counts every byte written so far, but not this length field or the signature after it.
  const auto length = static_cast<std::uint32_t>(w.Bytes().size());
  w.Write<std::uint32_t>(length);
  w.Write<std::uint32_t>(kReporterSignature);
  return w.Bytes();
}

std::string BuildResourceData(std::uint16_t storedVersion, double compileDate, const TZeriruModuleOptions &options,
                              const std::string &symbolTable, const std::string &debugPart, std::uint8_t leakFlags,
                              std::uint8_t leakFlagsFromMain) {
  TByteWriter w;
  w.Write<std::uint32_t>(kReporterSignature);
  w.Write<std::uint16_t>(storedVersion);
  w.Write<double>(compileDate);
  w.Write<std::uint8_t>(leakFlags);
  w.Write<std::uint8_t>(leakFlagsFromMain);
  w.Write<std::uint32_t>(static_cast<std::uint32_t>(symbolTable.size()));
  w.Write(symbolTable.data(), symbolTable.size());
  TByteWriter stream;
  options.SaveToStream(stream);
  // On a zlib failure this is empty and the options are stored with length 0.
  const std::string compressed = ZlibDeflate(stream.Bytes());
  w.Write<std::uint32_t>(static_cast<std::uint32_t>(compressed.size()));
  w.Write(compressed.data(), compressed.size());
  w.Write(debugPart.data(), debugPart.size());
  return w.Bytes();
}

// Counts days as a double: 0 seconds gives 25569.0, and 86400 seconds gives 25570.0.
double DateTimeFromUnixTime(std::time_t seconds) {
  // Stored as UTC: the reader adds its own zone, so the build machine's zone must not be in it.
  return static_cast<double>(seconds) / 86400.0 + 25569.0;
}
