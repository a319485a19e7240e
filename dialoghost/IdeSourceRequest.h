#pragma once
// The request that asks a development environment to open a stack row's source line: a 376-byte
// record written to each of the local sockets "ZeriruVuv0" to "ZeriruVuv3" (in the runtime folder)
// that exists.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TListRow;

inline constexpr std::size_t kIdeTextField = 90;
inline constexpr std::size_t kIdeSourceRequestSize = 4 * kIdeTextField + 4 * 4;  // 376
inline constexpr const char *kIdeMainWindowClass = "TIdeMainWindow";

using TIdeSourceRequest = std::array<std::uint8_t, kIdeSourceRequestSize>;

// Four zero-terminated 90-byte texts (empty, unit, class, procedure; longer ones cut to 89 bytes),
// then line, line in procedure (-1 when absent) and the module's CompileDate as the two 32-bit halves
// of its 8 bytes in stored order; all little-endian.
TIdeSourceRequest IdeSourceRequest(const std::string &unit, const std::string &className, const std::string &procedure,
                                   std::int32_t line, std::int32_t lineInProcedure, double compileDate);
// The request for a call-stack row (unit, class and procedure from its columns).
TIdeSourceRequest IdeSourceRequestOfRow(const TListRow &row);

// The four socket paths, in digit order, in folder (the runtime folder when empty).
std::vector<std::string> IdeSourceSockets(const std::string &folder = {});
// Writes the request to each socket that can be opened; the number written to.
int SendIdeSourceRequest(const TIdeSourceRequest &request, const std::string &folder = {});
