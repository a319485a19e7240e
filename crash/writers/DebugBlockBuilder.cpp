#include "crash/writers/DebugBlockBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

std::string WithoutDots(std::string s) {
  std::replace(s.begin(), s.end(), '.', '_');
  return s;
}

std::string BaseName(const std::string &path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TSegment {
  std::uint64_t address = 0, length = 0;
  const std::string *file = nullptr;
  std::int32_t line = 0;
  int startsProcedure = -1;  // index of the procedure that begins at address
};

constexpr std::uint32_t kMaxEntryCount = 4095;

void AddRun(std::vector<TBlockEntry> &entries, std::uint64_t count, std::int32_t lineStep, bool announces,
            const std::string &procedure) {
  // Runs longer than one entry holds are written as several at the same line.
  while (count > kMaxEntryCount) {
    entries.push_back({0, kMaxEntryCount, false, {}});
    count -= kMaxEntryCount;
  }
  entries.push_back({lineStep, static_cast<std::uint32_t>(count), announces, announces ? procedure : std::string()});
}

}  // namespace

std::string BlockProcedureName(const TSymbolParts &parts) {
  if (parts.ClassName.empty()) return WithoutDots(parts.ProcedureName);
  return WithoutDots(parts.ClassName) + "." + WithoutDots(parts.ProcedureName);
}

std::vector<TBlockUnit> BuildBlockUnits(std::vector<TLineRun> runs, std::vector<TProcedureSymbol> procedures,
                                        std::uint64_t codeBase) {
  std::stable_sort(procedures.begin(), procedures.end(),
                   [](const TProcedureSymbol &a, const TProcedureSymbol &b) { return a.address < b.address; });
  procedures.erase(std::unique(procedures.begin(), procedures.end(),
                               [](const auto &a, const auto &b) { return a.address == b.address; }),
                   procedures.end());
  std::vector<std::string> names;
  names.reserve(procedures.size());
  for (const auto &p : procedures) names.push_back(BlockProcedureName(p.name));

  // First line of each procedure: the first row at its address, in the order the line table gives.
  std::vector<std::int32_t> startLines(procedures.size(), 0);
  for (const auto &run : runs) {
    auto it = std::lower_bound(procedures.begin(), procedures.end(), run.address,
                               [](const TProcedureSymbol &p, std::uint64_t a) { return p.address < a; });
    if (it != procedures.end() && it->address == run.address) {
      auto &line = startLines[static_cast<std::size_t>(it - procedures.begin())];
      if (line == 0) line = run.line;
    }
  }

  // Where runs overlap the shortest one keeps the bytes. Copies of one inline function from several
  // compilation units are all placed on the copy the linker kept; their rows are coarser than the
  // kept unit's, and a unit's rows may even run on past the function. A run also never crosses into
  // the next function for the same reason.
  std::vector<std::size_t> order(runs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::vector<std::uint64_t> ends(runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    std::uint64_t end = runs[k].address + runs[k].length;
    auto after = std::upper_bound(procedures.begin(), procedures.end(), runs[k].address,
                                  [](std::uint64_t a, const TProcedureSymbol &p) { return a < p.address; });
    if (after != procedures.end()) end = std::min(end, after->address);
    ends[k] = end;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ends[a] - runs[a].address < ends[b] - runs[b].address;
  });
  struct TPiece {
    std::uint64_t end;
    std::size_t run;
  };
  std::map<std::uint64_t, TPiece> painted;  // start -> piece, never overlapping
  for (const std::size_t k : order) {
    std::uint64_t at = runs[k].address;
    const std::uint64_t end = ends[k];
    if (at >= end || at < codeBase || end - codeBase > std::numeric_limits<std::uint32_t>::max()) continue;
    auto it = painted.upper_bound(at);
    if (it != painted.begin() && std::prev(it)->second.end > at) at = std::prev(it)->second.end;
    while (at < end) {
      while (it != painted.end() && it->first < at) ++it;
      const std::uint64_t stop = it != painted.end() ? std::min(end, it->first) : end;
      if (stop > at) painted.emplace(at, TPiece{stop, k});
      if (it == painted.end() || it->first >= end) break;
      at = it->second.end;
    }
  }

  // Segments: the painted pieces, cut where a procedure begins.
  std::vector<TSegment> segments;
  std::size_t next = 0;
  for (const auto &[pieceStart, piece] : painted) {
    const TLineRun &run = runs[piece.run];
    std::uint64_t start = pieceStart;
    const std::uint64_t end = piece.end;
    while (next < procedures.size() && procedures[next].address < start) ++next;
    while (start < end) {
      TSegment s{start, 0, &run.file, run.line, -1};
      if (next < procedures.size() && procedures[next].address == start) s.startsProcedure = static_cast<int>(next++);
      const std::uint64_t stop = next < procedures.size() && procedures[next].address < end ? procedures[next].address : end;
      s.length = stop - start;
      start = stop;
      // Merge with the previous segment when nothing tells them apart.
      if (!segments.empty() && s.startsProcedure < 0) {
        TSegment &last = segments.back();
        if (last.address + last.length == s.address && *last.file == *s.file && last.line == s.line) {
          last.length += s.length;
          continue;
        }
      }
      segments.push_back(s);
    }
  }

  // The procedure holding an address, for records that begin inside one.
  auto containing = [&](std::uint64_t address) -> int {
    auto it = std::upper_bound(procedures.begin(), procedures.end(), address,
                               [](std::uint64_t a, const TProcedureSymbol &p) { return a < p.address; });
    if (it == procedures.begin()) return -1;
    --it;
    return address < it->address + it->size ? static_cast<int>(it - procedures.begin()) : -1;
  };

  std::vector<TBlockUnit> units;
  std::size_t i = 0;
  while (i < segments.size()) {
    // One record: contiguous segments of one file whose line steps fit 16 bits.
    std::size_t j = i + 1;
    while (j < segments.size()) {
      const TSegment &a = segments[j - 1], &b = segments[j];
      const std::int64_t step = static_cast<std::int64_t>(b.line) - a.line;
      if (a.address + a.length != b.address || *a.file != *b.file || step < -32768 || step > 32767) break;
      ++j;
    }
    TBlockUnit unit;
    unit.name = BaseName(*segments[i].file);
    unit.firstLine = segments[i].line;
    unit.codeOffset = static_cast<std::uint32_t>(segments[i].address - codeBase);
    // A procedure begins at its first line; its first bytes may belong to a later one (the header's
    // row and the first statement's row share the entry address).
    auto headerLine = [&](const TSegment &s) {
      const std::int32_t start = startLines[static_cast<std::size_t>(s.startsProcedure)];
      return start != 0 && start != s.line && std::abs(static_cast<std::int64_t>(start) - s.line) <= 32767 ? start : s.line;
    };
    if (segments[i].startsProcedure >= 0) {
      const std::int32_t start = headerLine(segments[i]);
      unit.firstLine = start;
      unit.entries.push_back({0, 0, true, names[static_cast<std::size_t>(segments[i].startsProcedure)]});
      if (start != segments[i].line) unit.entries.push_back({segments[i].line - start, 0, false, {}});
    } else if (const int holder = containing(segments[i].address); holder >= 0) {
      unit.entries.push_back({0, 0, true, names[static_cast<std::size_t>(holder)]});
    }
    std::uint64_t size = 0;
    for (std::size_t k = i; k < j; ++k) {
      size += segments[k].length;
      if (k + 1 == j) break;  // the last segment is the record's tail
      const TSegment &next = segments[k + 1];
      if (next.startsProcedure < 0) {
        AddRun(unit.entries, segments[k].length, next.line - segments[k].line, false, {});
        continue;
      }
      std::int32_t start = headerLine(next);
      if (std::abs(static_cast<std::int64_t>(start) - segments[k].line) > 32767) start = next.line;
      AddRun(unit.entries, segments[k].length, start - segments[k].line, true,
             names[static_cast<std::size_t>(next.startsProcedure)]);
      if (start != next.line) unit.entries.push_back({next.line - start, 0, false, {}});
    }
    unit.codeSize = static_cast<std::uint32_t>(size);
    units.push_back(std::move(unit));
    i = j;
  }
  return units;
}
