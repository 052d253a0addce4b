// The plain polyline of "DefaultPolylineP": one-pixel lines between
// consecutive points, no painter part, never saved by the editor.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"

struct VadDefaults;

struct PolylineObject {
    VadObject object;
    uint16_t count;
    int16_t *xs;
    int16_t *ys;
};

void PLN_loadDefaultPolyline(int handle, VadDefaults *defaults);
void PLN_drawObj(VadObject *object);
int32_t PLN_notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
