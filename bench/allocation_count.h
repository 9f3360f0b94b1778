// Counts every operator new of a program: a program that links
// allocation_count.cpp (the CMake object library `allocation_count`) has its
// global operator new and delete replaced by counting ones. The draw
// benchmark and the allocation tests read the count around their frames.
#pragma once

long allocations_so_far();
