// System-call operations the client game module and the menu module share: file handles,
// scene records, the script handles, and the memory and maths calls at 100..108.
#pragma once

#include "client/cl_trapargs.h"
#include "client/client_local.h"

// Argument i as a file handle that the module opened; another is a drop error.
fileHandle_t CL_ModuleFile(const clTrap &t, int i);
// FS_Read / FS_Write with (buffer, length, handle) at arguments 1..3.
void CL_ModuleFileRead(const clTrap &t);
void CL_ModuleFileWrite(const clTrap &t);
const refEntity_t *CL_ModuleRefEntity(const clTrap &t, int i);
const sceneDef_t *CL_ModuleSceneDef(const clTrap &t, int i);
orientation_t *CL_ModuleTag(const clTrap &t, int i);
// RE_AddPolyToScene with shader, vertex count and vertices at the given arguments.
void CL_ModuleAddPolys(const clTrap &t, int shaderArg, int countArg, int vertsArg, int numPolys);
// Script handle call `which` (0 define, 1 load, 2 free, 3 read token, 4 file and line), its
// arguments from 1 on.
intptr_t CL_ModuleScriptCall(const clTrap &t, int which);
// memset, memcpy and strncpy (numbers 100..102) on the module's memory.
intptr_t CL_ModuleMemoryCall(const clTrap &t);
// sin, cos, atan2, sqrt, floor, ceil (numbers 103..108): the double-precision result of the
// float arguments, as a float.
intptr_t CL_ModuleMathCall(const clTrap &t);
