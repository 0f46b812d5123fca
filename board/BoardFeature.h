#pragma once

// Registers this library's implementation of the core's board services; called once at start-up,
// before the environment is built.
void RegisterBoardFeature();
