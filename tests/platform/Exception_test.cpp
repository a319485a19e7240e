/*
 * Checks that exception class names drop their namespace, for declared exception types and for
 * standard exceptions seen through a base reference.
 */
#include <gtest/gtest.h>
#include "platform/Exception.h"
namespace data { DECLARE_EXCEPTION(EDemoError, Exception) }
TEST(Exception, ClassNameIsTheUnqualifiedClass) {
  EXPECT_EQ(data::EDemoError("x").ClassName(), "EDemoError");
  EXPECT_EQ(EConvertError("x").ClassName(), "EConvertError");
  const std::exception &e = std::out_of_range("y");
  EXPECT_EQ(ExceptionClassName(e), "out_of_range");
}
