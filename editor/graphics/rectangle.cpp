#include "editor/graphics/rectangle.h"

VadObject *RC_createRectangle(const int16_t *box, Color fillColor, Color lineColor) {
    if (box == nullptr) return nullptr;
    int16_t index = -1;
    VadObject *object = OB_LoadObj(sizeof(VadObject), &index);
    // A record past the table's capacity is never reached: not an object.
    if (object == nullptr || index >= OB_MAX_OBJECTS) return nullptr;
    int16_t x = box[0], y = box[1];
    OB_setOffsets(&x, &y);
    object->x = x;
    object->y = y;
    object->width = box[2];
    object->height = box[3];
    object->plcId = 0;
    object->lineStyle = 0;
    object->lineWidth = 1;
    object->flags = OB_FLAG_FILLED | OB_FLAG_BORDER;
    object->groupIndex = -1;
    object->fillColor = fillColor;
    object->lineColor = lineColor;
    object->notify = rectangleNotify;
    return object;
}
