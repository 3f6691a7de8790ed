#include "plot/chart.h"
#include <gtest/gtest.h>
