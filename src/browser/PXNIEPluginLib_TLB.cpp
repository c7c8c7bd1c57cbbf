/*
 * The add-in is created from its class identifier and then asked for its main interface; a null
 * answer becomes an exception, so callers need no null test.
 */
#include "PXNIEPluginLib_TLB.h"

// {6E3A43C1-9B52-4F0D-8C1A-2D5B7E4F9A10}
const CLSID AddInClassId = {0x6E3A43C1, 0x9B52, 0x4F0D, {0x8C, 0x1A, 0x2D, 0x5B, 0x7E, 0x4F, 0x9A, 0x10}};
// {6E3A43C2-9B52-4F0D-8C1A-2D5B7E4F9A10}
const IID AddInInterfaceId = {0x6E3A43C2, 0x9B52, 0x4F0D, {0x8C, 0x1A, 0x2D, 0x5B, 0x7E, 0x4F, 0x9A, 0x10}};

TComPtr<IUnknown> CoIEAddIn::CreateIEAddIn()
{
    TComPtr<IUnknown> addIn = CreateComObject(AddInClassId).As<IUnknown>(AddInInterfaceId);
    if (!addIn)
        throw EInvalidCast("Interface not supported");
    return addIn;
}
