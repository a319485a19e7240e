/*
 * Checks that SplitSymbolName splits a linker symbol into a class part and a procedure part,
 * driven by a table of mangled and plain symbols with their expected ClassName and ProcedureName.
 * The single test walks every row and labels failures with the symbol.
 */
#include "crash/report/SymbolName.h"

#include <gtest/gtest.h>

namespace {

struct SymbolCase {
  const char *symbol;
  const char *className;
  const char *procedureName;
};

// Rows cover plain names with an empty class, nested and anonymous namespaces, const members,
// operators including call, shift, conversion and new, lambdas, templates, compiler clone suffixes
// and an invalid mangled name.
const SymbolCase kCases[] = {
    {"main", "", "main"},
    {"_ZN18TZeriruModulesList10FindModuleEm", "TZeriruModulesList", "FindModule"},
    {"_ZNK3Foo3barEv", "Foo", "bar"},
    {"_ZN12_GLOBAL__N_13RunEv", "(anonymous namespace)", "Run"},
    {"_ZN2ns5Outer5Inner4workEi", "ns::Outer::Inner", "work"},
    {"_ZN3FooclEi", "Foo", "operator()"},
    {"_ZN3FoolsERKS_", "Foo", "operator<<"},
    {"_ZN3FoocviEv", "Foo", "operator int"},
    {"_ZN3FoonwEm", "Foo", "operator new"},
    {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}", "operator()"},
    {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >", "push_back"},
    {"_ZN3Foo3getIiEET_v", "Foo", "get<int>"},
    {"_Z3maxIiET_S0_S0_", "", "max<int>"},
    {"_ZltI3FooEbRKT_S3_", "", "operator< <Foo>"},
    // Compiler clones are named after the function they were cut from.
    {"_ZN3Foo3barEv.cold", "Foo", "bar"},
    {"_Z3bazv.part.0", "", "baz"},
    {"helper.constprop.0.isra.0", "", "helper"},
    // Not a valid mangled name: kept as it is.
    {"_Zgarbage", "", "_Zgarbage"},
};

TEST(SymbolName, SplitsDemangledNamesIntoClassAndProcedure) {
  for (const auto &c : kCases) {
    // The loop is one test, so the trace names the symbol of any failing row.
    SCOPED_TRACE(c.symbol);
    const TSymbolParts parts = SplitSymbolName(c.symbol);
    EXPECT_EQ(parts.ClassName, c.className);
    EXPECT_EQ(parts.ProcedureName, c.procedureName);
  }
}

}  // namespace
