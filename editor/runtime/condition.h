// Conditions of actions and repaints: comparisons of two value sources and
// logic conditions over them, loaded from a page, built without one and
// evaluated against the sources' current values. Callers hold the library
// lock.
#pragma once

#include <cstddef>
#include <cstdint>

// A comparison: operator (0..16, see CO_evaluate_str) and two operands.
// Operands of type COLOR or FONT carry no text.
struct CoCondition {
    uint16_t op;
    uint8_t type1;
    uint8_t type2;
    char *text1;
    char *text2;
    int16_t index1; // -1 when none
    int16_t index2;
};

// Operand kinds of a logic condition.
inline constexpr uint32_t CO_OPERAND_NONE = 0;       // true
inline constexpr uint32_t CO_OPERAND_COMPARISON = 1; // a CoCondition
inline constexpr uint32_t CO_OPERAND_LOGIC = 2;      // a nested CoLogicCondition

// A logic condition: operator (0..8) over two operands; any other kind than
// the three above counts as false. A record of zeros always holds.
struct CoLogicCondition {
    uint32_t op;
    uint32_t kind1;
    void *operand1;
    uint32_t kind2;
    void *operand2;
};

// The always-true logic operator.
inline constexpr uint32_t CO_LOGIC_ALWAYS = 4;
// Logic conditions nest at most this deep (the outermost is level 1); a
// deeper one fails its record.
inline constexpr int CO_MAX_NESTING = 32;

// --- Evaluation ----------------------------------------------------------------------
// 1 when the condition holds (null: 1).
int CO_evaluateLogicCondition(const CoLogicCondition *condition);
// One comparison over the operands' current values.
int CO_evaluateCondition(int op, int type1, const char *text1, int type2, const char *text2);
// The comparison table on two texts (null reads as empty).
int CO_evaluate_str(int op, const char *a, const char *b);
// The text as an unsigned 32-bit integer with automatic base (decimal, 0x
// hexadecimal, leading 0 octal), saturated at 0xFFFFFFFF; 0 for no number.
uint32_t getNumber(const char *text);
// The text read with "%lf" in the C locale; 0 for no number, NaN or
// infinity.
double CO_toDouble(const char *text);
// The text read with "%lf" in the C locale: 1 and *value set, or 0 when no
// finite number reads (*value unchanged).
int CO_readDouble(const char *text, double *value);
// value printed with "%G" in the C locale into out (size bytes).
void CO_formatG(char *out, size_t size, double value);
// The text read with "%d": blanks, a sign, digits (saturated at 32 bits);
// 1 and *value set, or 0 when no number reads.
int CO_readInt(const char *text, int32_t *value);

// --- Loading (records from heap 1; 1 on success, 0 on failure) ----------------------
int loadCondition(int handle, CoCondition *comparison);
int loadLogicCondition(int handle, CoLogicCondition *condition);
// One expression into the operand slot (kind and pointer).
int loadExpression(int handle, uint32_t *kind, void **operand);
// A comparison record wrapped as operand 1 of a logic condition of
// operator 0.
int transformConditionToLogicCondition(int handle, CoLogicCondition *condition);

// --- Building ------------------------------------------------------------------------
// condition := operator 0 over a new comparison of the operator, types and
// heap copies of the texts; 1, or 0 for a null condition or a failed
// allocation.
int CO_createLogicCondition(CoLogicCondition *condition, int op, int type1, const char *text1, int type2,
                            const char *text2);
// A heap-1 copy of the text with the room a value text needs (and, while TCR
// records are loaded, the room of a formatted name for PPO types); null for
// a null text or a full heap.
char *CO_allocSourceText(const char *text, int type);
