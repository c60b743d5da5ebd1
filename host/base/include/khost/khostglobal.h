/*
 * Exports marked symbols even where a library hides symbols by default.
 */
#pragma once

#define KHOST_API __attribute__((visibility("default")))
