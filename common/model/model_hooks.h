// Work the battery model asks of the daemons that own it (the equaliser in cellpoll).
// The shared library never calls daemon code: a daemon registers the hooks it serves at start, and an unregistered hook does nothing.
#pragma once

#include <cstdint>

struct ModelHooks {
  // Runs the equaliser for one physical jar of a substring.
  void (*equalizeSubstringJar)(int stringNumber, int physicalJarNumber);
};

// Replaces the registered hooks (a null member: that work is not done in this process).
void RegisterModelHooks(const ModelHooks& hooks);

// The model's calls: each runs the registered hook, if any.
void EqualizeSubstringJar(int stringNumber, int physicalJarNumber);
