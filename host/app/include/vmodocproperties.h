// The host's document-property model as a COM collection: named values, each
// with a name, a value and a type code (1 integer, VT_I4; 2 boolean, VT_BOOL;
// 3 date, VT_DATE; 4 text, VT_BSTR; 5 floating point, VT_R8).
//
// Reference rules, as in COM: an interface handed out through an out argument
// carries one reference for the caller; BSTRs and VARIANTs handed out are the
// caller's to free. The stand-in collections are made by
// khost::control::createNamedValueCollection.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <windows.h>

namespace oldapi {

class VmoDocumentProperty : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Type(long *type) = 0;
};

class VmoDocumentProperties : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE get_Count(long *count) = 0;
    // Items count from 1; E_INVALIDARG outside 1 ... count.
    virtual HRESULT STDMETHODCALLTYPE Item(long index, VmoDocumentProperty **property) = 0;
};

} // namespace oldapi

KHOST_API extern const IID IID_VmoDocumentProperty;   // {DB62F28C-0FF5-4069-837E-BA686CDEBB6F}
KHOST_API extern const IID IID_VmoDocumentProperties; // {D0062036-8B4B-4042-B0D4-FB7F14E0A3F1}
