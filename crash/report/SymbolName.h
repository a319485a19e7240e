#pragma once
// Class and procedure of a function symbol: Itanium-mangled names are demangled, the parameter list,
// return type and compiler clone suffixes (".cold", ".part.0", ".isra.0", ...) are dropped, and the
// qualified name is split at its last "::".
#include <string>
#include <string_view>

struct TSymbolParts {
  std::string ClassName;  // "" for a free function; may hold "::" (namespaces, nested classes)
  std::string ProcedureName;
};

TSymbolParts SplitSymbolName(std::string_view symbol);
// Same for a name that is already demangled.
TSymbolParts SplitDemangledName(std::string_view demangled);
// Demangled text, or the symbol itself when it is not a mangled name.
std::string DemangleSymbol(std::string_view symbol);
