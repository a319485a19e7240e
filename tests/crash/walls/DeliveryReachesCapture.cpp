// A unit on the delivery stage's side of the walls that reaches into capture, which delivery does not
// declare: it must not build.
#include "crash/capture/ECore.h"
