#include <script/sidechain_opcodes.h>

bool IsSidechainOpcode(ScriptOpcode opcode)
{
    return (opcode >= OP_CAT && opcode <= OP_RIGHT) || (opcode >= OP_INVERT && opcode <= OP_XOR) || opcode == OP_LSHIFT ||
           opcode == OP_RSHIFT || (opcode >= OP_DETERMINISTICRANDOM && opcode <= OP_TWEAKVERIFY);
}

bool EvalSidechainOpcode(ScriptOpcode opcode, ScriptStack& stack, uint32_t flags, const BaseSignatureChecker& checker, SigVersion sigversion,
                         ScriptExecutionState& execdata, ScriptError* serror)
{
    if (serror) *serror = SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD;
    return false;
}
