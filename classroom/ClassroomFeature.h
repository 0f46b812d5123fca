#pragma once

// Registers this library's implementation of the core's classroom services; called once at start-up,
// before the environment is built.
void RegisterClassroomFeature();
