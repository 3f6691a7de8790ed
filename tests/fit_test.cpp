#include "fit/fit.h"
#include <gtest/gtest.h>
