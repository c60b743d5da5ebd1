// Structured storage: compound files on disk or over an ILockBytes.
//
// A root storage reads its whole compound file into a tree of storages and
// streams when it is opened (libgsf reads the format) and writes the tree back as
// a new compound file (libgsf writes it) on Commit and, in direct mode, when the
// root is released after a change. Sub-storages and streams work on the root's
// tree under its lock. In transacted mode the root keeps the last committed tree:
// Revert goes back to it, and a release without Commit leaves the file untouched.
#include "com.h"
#include "oledata.h"
#include "strings.h"

#include <windows.h>

#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

using namespace kplatform;

namespace {

// The eight bytes that a compound file starts with. loadTree compares them before it hands
// anything to libgsf, and the two StgIs... functions judge by them alone, without parsing the
// rest.
const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// One storage or stream of the tree. A storage uses children and leaves data empty, and a stream
// does the opposite. Nodes are held by shared_ptr because open Storage and StorageStream objects
// point at them too: a node taken out of its parent's children lives on until the last such object
// is released.
struct Node
{
    bool isStorage = false;
    std::u16string name;
    std::vector<unsigned char> data;
    CLSID clsid = CLSID_NULL;
    DWORD stateBits = 0;
    std::vector<std::shared_ptr<Node>> children;

    // Names match without regard to case, so "Contents" also finds "CONTENTS". The result is null
    // when no child matches; the search covers direct children only, not deeper levels.
    std::shared_ptr<Node> find(const std::u16string &childName) const
    {
        const std::u16string folded = foldCase(childName);
        for (const auto &child : children)
            if (foldCase(child->name) == folded)
                return child;
        return nullptr;
    }
    // Removes by node identity, not by name, so the caller looks the child up first, usually with
    // find.
    void remove(const std::shared_ptr<Node> &child)
    {
        children.erase(std::remove(children.begin(), children.end(), child), children.end());
    }
};

// Clones every level, stream bytes included. Copying the children vector alone would share the
// nodes, and a later edit to the live tree would then also change the committed tree or the
// snapshot that CopyTo works from.
std::shared_ptr<Node> deepCopy(const Node &node)
{
    auto copy = std::make_shared<Node>();
    copy->isStorage = node.isStorage;
    copy->name = node.name;
    copy->data = node.data;
    copy->clsid = node.clsid;
    copy->stateBits = node.stateBits;
    for (const auto &child : node.children)
        copy->children.push_back(deepCopy(*child));
    return copy;
}

void ensureGsf()
{
    // Each root has a mutex of its own, so two threads working on different roots can arrive here
    // together; the once flag makes one of them initialise libgsf while the other waits.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Fills node with the children of infile, depth first. Stream contents are copied into the nodes,
// so the finished tree needs neither the libgsf objects nor the bytes they read from.
void loadChildren(GsfInfile *infile, Node &node)
{
    const int count = gsf_infile_num_children(infile);
    for (int i = 0; i < count; ++i) {
        GsfInput *input = gsf_infile_child_by_index(infile, i);
        if (!input)
            continue;
        auto child = std::make_shared<Node>();
        const char *name = gsf_input_name(input);
        child->name = QString::fromUtf8(name ? name : "").toStdU16String();
        // The type test alone does not separate the kinds, because libgsf can hand out a stream of
        // a compound file as a GsfInfile too. A negative child count marks a stream, while 0 is an
        // empty storage and must still take this branch.
        if (GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0) {
            child->isStorage = true;
            guint8 clsid[16];
            if (GSF_IS_INFILE_MSOLE(input) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(input), clsid))
                std::memcpy(&child->clsid, clsid, sizeof clsid);
            loadChildren(GSF_INFILE(input), *child);
        } else {
            const gsf_off_t size = gsf_input_size(input);
            child->data.resize(static_cast<size_t>(size));
            if (size > 0 && !gsf_input_read(input, static_cast<size_t>(size), child->data.data()))
                child->data.clear();
        }
        node.children.push_back(child);
        // Each child from gsf_infile_child_by_index comes with a reference of its own. It is
        // dropped only here because the recursion and the read above still use the input.
        g_object_unref(input);
    }
}

// The tree of a compound file; null when the bytes are not one.
std::shared_ptr<Node> loadTree(const std::vector<unsigned char> &bytes)
{
    ensureGsf();
    // The size is tested first so that memcmp never reads past a short buffer. With 5 bytes, for
    // instance, the function returns null without looking at them.
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return nullptr;
    // FALSE leaves the buffer with the caller: libgsf reads straight from the vector and does not
    // free it. The vector therefore has to outlive infile, which it does, since infile is released
    // before the return.
    GsfInput *input = gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
    GError *error = nullptr;
    GsfInfile *infile = gsf_infile_msole_new(input, &error);
    // Our own reference is not needed past this point whether or not the open succeeded, so it is
    // dropped before the check and both paths are covered.
    g_object_unref(input);
    if (!infile) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    auto top = std::make_shared<Node>();
    top->isStorage = true;
    guint8 clsid[16];
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(infile), clsid))
        std::memcpy(&top->clsid, clsid, sizeof clsid);
    loadChildren(infile, *top);
    g_object_unref(infile);
    return top;
}

// The mirror of loadChildren: writes each child under outfile in tree order and recurses into
// storages. Names go out as UTF-8, the encoding libgsf takes and also the one loadChildren reads.
void saveChildren(GsfOutfile *outfile, const Node &node)
{
    for (const auto &child : node.children) {
        const QByteArray name = toQString(child->name).toUtf8();
        GsfOutput *output = gsf_outfile_new_child(outfile, name.constData(), child->isStorage);
        if (!output)
            continue;
        if (child->isStorage) {
            guint8 clsid[16];
            std::memcpy(clsid, &child->clsid, sizeof clsid);
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(output), clsid);
            saveChildren(GSF_OUTFILE(output), *child);
        } else if (!child->data.empty()) {
            gsf_output_write(output, child->data.size(), child->data.data());
        }
        // A child is closed before its parent: the recursion has already closed everything below
        // this one, and saveTree closes the outermost outfile last. libgsf expects the children to
        // be finished by then.
        gsf_output_close(output);
        g_object_unref(output);
    }
}

std::vector<unsigned char> saveTree(const Node &top)
{
    ensureGsf();
    GsfOutput *memory = gsf_output_memory_new();
    GsfOutfile *outfile = gsf_outfile_msole_new(memory);
    guint8 clsid[16];
    std::memcpy(clsid, &top.clsid, sizeof clsid);
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(outfile), clsid);
    saveChildren(outfile, top);
    // Closing the outfile is what completes the compound file in the memory output, because libgsf
    // writes the remaining structures at that moment. Reading the bytes any earlier would give an
    // incomplete file.
    gsf_output_close(GSF_OUTPUT(outfile));
    g_object_unref(outfile);
    gsf_output_close(memory);
    const guint8 *bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    // The bytes belong to the memory output, so they are copied into the result before the output
    // is released.
    std::vector<unsigned char> result(bytes, bytes + gsf_output_size(memory));
    g_object_unref(memory);
    return result;
}

// The file or byte array under a root storage, and its tree.
struct Root
{
    // Guards top, committed, dirty and the contents of all nodes, along with the positions of the
    // streams. It is not recursive, so a method holding it must not call another method that locks
    // the same root.
    std::mutex mutex;
    std::shared_ptr<Node> top;
    // Always a deep copy, sharing no node with top. It is set by makeRoot, replaced after a
    // successful Commit and copied back by Revert; in direct mode it stays null.
    std::shared_ptr<Node> committed; // transacted mode only
    std::u16string path;             // empty over an ILockBytes
    // A counted reference when set: makeRoot adds it and the destructor releases it. It also
    // decides where write puts the data, since a null pointer means the file at path.
    ILockBytes *bytes = nullptr;
    DWORD mode = 0;
    // Set by the changes that the destructor has to save in direct mode and cleared once write
    // succeeds. Commit does not consult it and writes in any case.
    bool dirty = false;

    bool transacted() const { return (mode & STGM_TRANSACTED) != 0; }
    // The two low bits of the mode hold the access: STGM_READ is 0, STGM_WRITE 1 and
    // STGM_READWRITE 2. This is why STGM_READ cannot be tested as a flag and the bits are masked
    // and compared instead.
    bool writable() const { return (mode & 3) != STGM_READ; }

    // Runs when the last Storage or StorageStream of the tree goes, since each one shares the
    // Root. A stream that outlives the root storage thus delays the final write. The order
    // matters: the write still needs bytes, and the file is deleted only after a write that might
    // otherwise create it again.
    ~Root()
    {
        if (!transacted() && writable() && dirty)
            write();
        if (bytes)
            bytes->Release();
        if (mode & STGM_DELETEONRELEASE)
            QFile::remove(toQString(path));
    }

    // Expects the lock (or the last reference).
    HRESULT write()
    {
        const std::vector<unsigned char> data = saveTree(*top);
        if (bytes) {
            // The array is resized before the write so that a tree smaller than the previous one
            // leaves no old bytes at the end. Going from 4096 to 3072 bytes, for example, cuts off
            // the last 1024.
            ULARGE_INTEGER zero{}, size{};
            size.QuadPart = data.size();
            ULONG written = 0;
            if (FAILED(bytes->SetSize(size)) ||
                FAILED(bytes->WriteAt(zero, data.data(), static_cast<ULONG>(data.size()), &written)) ||
                written != data.size())
                return STG_E_WRITEFAULT;
            bytes->Flush();
        } else {
            // QSaveFile writes to a temporary file and puts it in place of the target in commit().
            // If an earlier step fails, the function returns without commit() and the existing
            // file keeps its old contents.
            QSaveFile file(toQString(path));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(reinterpret_cast<const char *>(data.data()), static_cast<qint64>(data.size())) !=
                    static_cast<qint64>(data.size()) ||
                !file.commit())
                return STG_E_WRITEFAULT;
        }
        // Reached only after a complete write. On failure the flag keeps its value, so a
        // direct-mode root with unsaved changes tries once more in its destructor.
        dirty = false;
        return S_OK;
    }
};

// The rule for new names in createChild and RenameElement: not null or empty, none of the four
// characters below, and at most 31 code units. A name of 31 passes and one of 32 fails, which
// leaves room for the terminator in the 32 units a compound file directory entry has.
bool validName(const OLECHAR *name)
{
    if (!name || !*name)
        return false;
    size_t length = 0;
    for (; name[length]; ++length) {
        const OLECHAR c = name[length];
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return false;
    }
    return length <= 31;
}

FILETIME noTime()
{
    return FILETIME{0, 0};
}

// Expects the root's lock, since it reads the node. Unless STATFLAG_NONAME is given, pwcsName is a
// fresh allocation that the receiver frees with CoTaskMemFree. Name is a separate parameter
// because a root storage reports its path, not the name of its node.
void fillStat(STATSTG &stat, const Node &node, DWORD mode, DWORD flags, const std::u16string &name)
{
    std::memset(&stat, 0, sizeof stat);
    if (!(flags & STATFLAG_NONAME))
        stat.pwcsName = coTaskStringCopy(name);
    stat.type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    stat.cbSize.QuadPart = node.isStorage ? 0 : node.data.size();
    stat.mtime = stat.ctime = stat.atime = noTime();
    stat.grfMode = mode;
    stat.clsid = node.clsid;
    stat.grfStateBits = node.stateBits;
}

// A stream object is a cursor over a shared node. Several can be open on the same node, each with
// its own position and access mode, and a write through one is seen at once by the others. Changes
// go straight into the root's tree and reach the file only when the root is written.
class StorageStream : public StreamObject
{
public:
    StorageStream(std::shared_ptr<Root> root, std::shared_ptr<Node> node, DWORD mode)
        : m_root(std::move(root)), m_node(std::move(node)), m_mode(mode)
    {}

    HRESULT STDMETHODCALLTYPE Read(void *pv, ULONG cb, ULONG *pcbRead) override
    {
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        ULONG count = 0;
        // A position at or past the end is not an error: the read returns S_OK with a count of 0.
        // Near the end the count is cut short, so asking for 10 bytes at position 6 of an 8-byte
        // stream gives 2.
        if (m_position < m_node->data.size()) {
            count = static_cast<ULONG>(std::min<ULONGLONG>(cb, m_node->data.size() - m_position));
            std::memcpy(pv, m_node->data.data() + m_position, count);
        }
        m_position += count;
        if (pcbRead)
            *pcbRead = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void *pv, ULONG cb, ULONG *pcbWritten) override
    {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        if ((m_mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        // Keeps a stream within 2^31 - 1 bytes. The sum is computed in 64 bits, so a large cb
        // cannot wrap around and slip under the limit.
        if (m_position + cb > 0x7FFFFFFFull)
            return STG_E_MEDIUMFULL;
        // A write past the end fills the gap with zeros. With 4 bytes of data and the position at
        // 10, writing 3 bytes grows the stream to 13 and leaves bytes 4 to 9 zero.
        if (m_position + cb > m_node->data.size())
            m_node->data.resize(static_cast<size_t>(m_position + cb), 0);
        if (cb)
            std::memcpy(m_node->data.data() + m_position, pv, cb);
        m_position += cb;
        m_root->dirty = true;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER *plibNewPosition) override
    {
        std::lock_guard<std::mutex> lock(m_root->mutex);
        LONGLONG base = 0;
        if (dwOrigin == STREAM_SEEK_CUR)
            base = static_cast<LONGLONG>(m_position);
        else if (dwOrigin == STREAM_SEEK_END)
            base = static_cast<LONGLONG>(m_node->data.size());
        else if (dwOrigin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // The offset is signed: from STREAM_SEEK_END, -4 on a 10-byte stream leads to 6. A target
        // before the start is refused and leaves the position alone, while one past the end is
        // allowed and does not grow the stream.
        const LONGLONG target = base + dlibMove.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(target);
        if (plibNewPosition)
            plibNewPosition->QuadPart = m_position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override
    {
        if ((m_mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        if (libNewSize.QuadPart > 0x7FFFFFFFull)
            return STG_E_MEDIUMFULL;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        // Growth is filled with zeros and shrinking drops the tail. The position stays where it
        // is, so after a cut it can lie past the end, where Read returns 0 bytes.
        m_node->data.resize(static_cast<size_t>(libNewSize.QuadPart), 0);
        m_root->dirty = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) override
    {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        fillStat(*pstatstg, *m_node, m_mode, grfStatFlag, m_node->name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream **ppstm) override
    {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        auto *clone = new StorageStream(m_root, m_node, m_mode);
        std::lock_guard<std::mutex> lock(m_root->mutex);
        // The clone starts at the current position and then moves independently, while the data
        // stays shared. The position is read under the lock because another thread may be reading
        // or seeking on this stream.
        clone->m_position = m_position;
        *ppstm = clone;
        return S_OK;
    }

private:
    std::shared_ptr<Root> m_root;
    std::shared_ptr<Node> m_node;
    DWORD m_mode;
    ULONGLONG m_position = 0;
};

// Walks a list of elements taken when EnumElements was called, so later changes to the storage do
// not show up in it and it needs no lock on the root. It owns the pwcsName strings in its list and
// frees them in the destructor, which is why every STATSTG that leaves it needs a copy of the
// name.
class ElementEnumerator : public ComObject<IEnumSTATSTG>
{
public:
    explicit ElementEnumerator(std::vector<STATSTG> elements) : m_elements(std::move(elements)) {}
    ~ElementEnumerator() override
    {
        for (STATSTG &element : m_elements)
            CoTaskMemFree(element.pwcsName);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, STATSTG *rgelt, ULONG *pceltFetched) override
    {
        // The count may be left out only when at most one element is asked for; the return code
        // then tells whether it was delivered.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return STG_E_INVALIDPOINTER;
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_elements.size()) {
            rgelt[fetched] = m_elements[m_position++];
            // The assignment above copied only the pointer. The caller frees the name it receives,
            // so without this copy the same string would be freed again by the destructor.
            rgelt[fetched].pwcsName = coTaskStringCopy(fromWide(rgelt[fetched].pwcsName));
            ++fetched;
        }
        if (pceltFetched)
            *pceltFetched = fetched;
        // S_FALSE reports a short batch. With 5 elements and the position at 3, a request for 4
        // delivers 2 and returns S_FALSE; the next call delivers 0.
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        // Skip stops at the end instead of running past it, which keeps this subtraction from
        // wrapping. At position 3 of 5, Skip(4) moves to 5 and returns S_FALSE.
        const size_t left = m_elements.size() - m_position;
        m_position += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG **ppenum) override
    {
        if (!ppenum)
            return STG_E_INVALIDPOINTER;
        std::vector<STATSTG> copies = m_elements;
        // The copied vector still points at this enumerator's strings. Each gets its own copy
        // before the clone takes the vector over, so that the two destructors free different
        // memory.
        for (STATSTG &element : copies)
            element.pwcsName = coTaskStringCopy(fromWide(element.pwcsName));
        auto *clone = new ElementEnumerator(std::move(copies));
        clone->m_position = m_position;
        *ppenum = clone;
        return S_OK;
    }

private:
    bool matches(REFIID riid) const override { return riid == IID_IEnumSTATSTG; }

    std::vector<STATSTG> m_elements;
    size_t m_position = 0;
};

// A storage object is a view of one node in the root's tree. Changes made through a sub-storage
// land in that tree directly; only the root object writes it out or reverts it. The methods that
// open or create children all go through childObject, and the others lock the root themselves.
class Storage : public ComObject<IStorage>
{
public:
    Storage(std::shared_ptr<Root> root, std::shared_ptr<Node> node, DWORD mode, bool isRoot)
        : m_root(std::move(root)), m_node(std::move(node)), m_mode(mode), m_isRoot(isRoot)
    {}

    HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR *pwcsName, DWORD grfMode, DWORD, DWORD,
                                           IStream **ppstm) override
    {
        return childObject(pwcsName, grfMode, true, ppstm);
    }

    HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR *pwcsName, void *, DWORD grfMode, DWORD,
                                         IStream **ppstm) override
    {
        return childObject(pwcsName, grfMode, false, ppstm);
    }

    HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR *pwcsName, DWORD grfMode, DWORD, DWORD,
                                            IStorage **ppstg) override
    {
        return childObject(pwcsName, grfMode, true, ppstg);
    }

    HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR *pwcsName, IStorage *, DWORD grfMode, SNB, DWORD,
                                          IStorage **ppstg) override
    {
        return childObject(pwcsName, grfMode, false, ppstg);
    }

    // Copies through the destination's interface, so any IStorage can receive it;
    // storages already there are merged, streams replaced.
    HRESULT STDMETHODCALLTYPE CopyTo(DWORD ciidExclude, const IID *rgiidExclude, SNB snbExclude,
                                     IStorage *pstgDest) override
    {
        if (!pstgDest)
            return STG_E_INVALIDPOINTER;
        // Only the very same object is caught here. Another object over the same tree is accepted,
        // and the snapshot below is what makes that workable.
        if (pstgDest == this)
            return STG_E_ACCESSDENIED;
        bool skipStreams = false, skipStorages = false;
        for (DWORD i = 0; rgiidExclude && i < ciidExclude; ++i) {
            skipStreams = skipStreams || rgiidExclude[i] == IID_IStream;
            skipStorages = skipStorages || rgiidExclude[i] == IID_IStorage;
        }
        std::vector<std::u16string> excluded;
        // The SNB is an array of names ended by a null pointer. Names are folded here once, and
        // copyNode folds each child's name to match, so exclusion ignores case like every other
        // lookup.
        for (SNB name = snbExclude; name && *name; ++name)
            excluded.push_back(foldCase(*name));
        std::shared_ptr<Node> snapshot;
        {
            // The lock covers only the snapshot. The destination may belong to the same root, and
            // its methods take the same mutex, so copying with the lock held would deadlock. The
            // snapshot also keeps the copy finite when the destination lies inside the source.
            std::lock_guard<std::mutex> lock(m_root->mutex);
            snapshot = deepCopy(*node());
        }
        return copyNode(*snapshot, pstgDest, skipStreams, skipStorages, excluded);
    }

    HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR *, IStorage *, const OLECHAR *, DWORD) override
    {
        return STG_E_UNIMPLEMENTEDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Commit(DWORD) override
    {
        // Nothing is left to do for a sub-storage: its changes are already in the root's tree and
        // reach the file when the root is written.
        if (!m_isRoot)
            return S_OK;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        if (!m_root->writable())
            return S_OK;
        // Writes even when nothing is marked dirty. The two create functions rely on this to put
        // an empty compound file in place straight away.
        const HRESULT hr = m_root->write();
        // The committed tree moves forward only after a successful write, so when the write fails
        // Revert still returns to the last state that was saved.
        if (SUCCEEDED(hr) && m_root->transacted())
            m_root->committed = deepCopy(*m_root->top);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE Revert() override
    {
        if (!m_isRoot)
            return S_OK;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        if (m_root->transacted() && m_root->committed) {
            // A copy is installed, not the committed tree itself. Otherwise the next edits would
            // change the committed tree as well and a second Revert would have nothing to go back
            // to.
            m_root->top = deepCopy(*m_root->committed);
            m_node = m_root->top;
            m_root->dirty = false;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void *, DWORD, IEnumSTATSTG **ppenum) override
    {
        if (!ppenum)
            return STG_E_INVALIDPOINTER;
        std::vector<STATSTG> elements;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        for (const auto &child : node()->children) {
            STATSTG stat;
            // STATFLAG_DEFAULT makes fillStat allocate a name for each element, and
            // ElementEnumerator takes over those allocations with the vector.
            fillStat(stat, *child, 0, STATFLAG_DEFAULT, child->name);
            elements.push_back(stat);
        }
        *ppenum = new ElementEnumerator(std::move(elements));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR *pwcsName) override
    {
        if (!pwcsName)
            return STG_E_INVALIDPOINTER;
        if ((m_mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        auto child = node()->find(pwcsName);
        if (!child)
            return STG_E_FILENOTFOUND;
        // Removing a storage drops its whole subtree from the tree. Objects already open on it
        // keep their nodes alive through their own references.
        node()->remove(child);
        m_root->dirty = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR *pwcsOldName, const OLECHAR *pwcsNewName) override
    {
        if (!pwcsOldName || !pwcsNewName)
            return STG_E_INVALIDPOINTER;
        if ((m_mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        if (!validName(pwcsNewName))
            return STG_E_INVALIDNAME;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        auto child = node()->find(pwcsOldName);
        if (!child)
            return STG_E_FILENOTFOUND;
        // The new name must be free among the siblings under the same case-blind match that find
        // uses; a child already there is never replaced by a rename.
        if (node()->find(pwcsNewName))
            return STG_E_ACCESSDENIED;
        child->name = pwcsNewName;
        m_root->dirty = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR *, const FILETIME *, const FILETIME *,
                                              const FILETIME *) override
    {
        return S_OK; // times are not kept
    }

    HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override
    {
        if ((m_mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        node()->clsid = clsid;
        m_root->dirty = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetStateBits(DWORD grfStateBits, DWORD grfMask) override
    {
        std::lock_guard<std::mutex> lock(m_root->mutex);
        // Only the bits set in grfMask change. With state 0x0C, mask 0x06 and new bits 0x02, the
        // result is 0x08 | 0x02, that is 0x0A.
        node()->stateBits = (node()->stateBits & ~grfMask) | (grfStateBits & grfMask);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG *pstatstg, DWORD grfStatFlag) override
    {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        const std::u16string name = m_isRoot ? m_root->path : node()->name;
        fillStat(*pstatstg, *node(), m_mode, grfStatFlag, name);
        // A root over an ILockBytes has no path, so its name is returned as null. fillStat has
        // allocated a copy of the empty string by now, which is freed here because the caller will
        // not see it.
        if (m_isRoot && m_root->path.empty() && !(grfStatFlag & STATFLAG_NONAME)) {
            CoTaskMemFree(pstatstg->pwcsName);
            pstatstg->pwcsName = nullptr;
        }
        return S_OK;
    }

private:
    // Adds a child element of the given kind, replacing one of the same name
    // only under STGM_CREATE, as CreateStream and CreateStorage both do.
    HRESULT createChild(const OLECHAR *name, DWORD mode, bool isStorage, std::shared_ptr<Node> &child)
    {
        HRESULT hr = checkChildMode(mode, true);
        if (FAILED(hr))
            return hr;
        if (!validName(name))
            return STG_E_INVALIDNAME;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        // Any element of that name is in the way, whatever its kind, so under STGM_CREATE a new
        // stream can replace a storage together with all its contents. The lookup and the
        // insertion share one lock, which keeps two threads from both adding the name.
        if (auto existing = node()->find(name)) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            node()->remove(existing);
        }
        child = std::make_shared<Node>();
        child->isStorage = isStorage;
        child->name = name;
        node()->children.push_back(child);
        m_root->dirty = true;
        return S_OK;
    }

    // A new stream or storage object over the child of that name, made
    // (`create`) or looked up; null and the error when there is none.
    template <typename Interface>
    HRESULT childObject(const OLECHAR *name, DWORD mode, bool create, Interface **object)
    {
        // The interface type decides the kind of element, so the four public methods differ only
        // in the pointer they pass and in `create`.
        constexpr bool isStorage = std::is_same<Interface, IStorage>::value;
        if (!object)
            return STG_E_INVALIDPOINTER;
        *object = nullptr;
        std::shared_ptr<Node> child;
        const HRESULT hr =
            create ? createChild(name, mode, isStorage, child) : openChild(name, mode, isStorage, child);
        if (FAILED(hr))
            return hr;
        // This has to be decided at compile time: a Storage does not convert to IStream, nor a
        // StorageStream to IStorage, so a plain if would not compile for either type.
        if constexpr (isStorage)
            *object = new Storage(m_root, child, mode, false);
        else
            *object = new StorageStream(m_root, child, mode);
        return S_OK;
    }

    // The child of that name and kind, for an open in `mode`.
    HRESULT openChild(const OLECHAR *name, DWORD mode, bool isStorage, std::shared_ptr<Node> &child)
    {
        HRESULT hr = checkChildMode(mode, false);
        if (FAILED(hr))
            return hr;
        if (!name)
            return STG_E_INVALIDNAME;
        std::lock_guard<std::mutex> lock(m_root->mutex);
        auto found = node()->find(name);
        // An element of the other kind counts as missing: opening a stream under the name of a
        // storage gives STG_E_FILENOTFOUND. copyNode depends on the error to fall back to creating
        // the storage.
        if (!found || found->isStorage != isStorage)
            return STG_E_FILENOTFOUND;
        child = std::move(found);
        return S_OK;
    }

    bool matches(REFIID riid) const override { return riid == IID_IStorage; }

    // Expects the lock when used for the tree.
    const std::shared_ptr<Node> &node() { return m_isRoot ? m_root->top : m_node; }

    // A child has to be opened for exclusive sharing and cannot have more access than its parent.
    // Under a read-only parent, STGM_READ | STGM_SHARE_EXCLUSIVE opens an existing child, while
    // STGM_READWRITE or any creation gives STG_E_ACCESSDENIED.
    HRESULT checkChildMode(DWORD grfMode, bool creating) const
    {
        if ((grfMode & 0x70) != STGM_SHARE_EXCLUSIVE)
            return STG_E_INVALIDFLAG;
        if ((creating || (grfMode & 3) != STGM_READ) && (m_mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        return S_OK;
    }

    // Copies the children of source into target, working only through IStorage and IStream. The
    // first error ends the copy, and what was copied before it stays in the target. The class is
    // set last, so the target takes it over only once all the children are in.
    static HRESULT copyNode(const Node &source, IStorage *target, bool skipStreams, bool skipStorages,
                            const std::vector<std::u16string> &excluded)
    {
        const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        for (const auto &child : source.children) {
            if (std::find(excluded.begin(), excluded.end(), foldCase(child->name)) != excluded.end())
                continue;
            if (child->isStorage) {
                if (skipStorages)
                    continue;
                IStorage *sub = nullptr;
                // Opening comes first so that a storage already in the target keeps its other
                // elements and is merged. Only if that fails is it created, and STGM_CREATE then
                // lets it replace an element in the way, such as a stream of the same name.
                HRESULT hr = target->OpenStorage(child->name.c_str(), nullptr, mode, nullptr, 0, &sub);
                if (FAILED(hr))
                    hr = target->CreateStorage(child->name.c_str(), mode | STGM_CREATE, 0, 0, &sub);
                if (FAILED(hr))
                    return hr;
                // The exclusions apply to the top level alone. Excluding IID_IStream skips the
                // direct streams of the source, but those inside its sub-storages are still
                // copied, and so are nested elements that carry an excluded name.
                hr = copyNode(*child, sub, false, false, {});
                if (SUCCEEDED(hr))
                    hr = sub->SetClass(child->clsid);
                // The target may be some other implementation whose sub-storages hold changes back
                // until Commit. For the Storage class here the call does nothing and returns S_OK.
                if (SUCCEEDED(hr))
                    hr = sub->Commit(STGC_DEFAULT);
                sub->Release();
                if (FAILED(hr))
                    return hr;
            } else {
                if (skipStreams)
                    continue;
                IStream *stream = nullptr;
                HRESULT hr = target->CreateStream(child->name.c_str(), mode | STGM_CREATE, 0, 0, &stream);
                if (FAILED(hr))
                    return hr;
                ULONG written = 0;
                hr = stream->Write(child->data.data(), static_cast<ULONG>(child->data.size()), &written);
                stream->Release();
                if (FAILED(hr))
                    return hr;
            }
        }
        return target->SetClass(source.clsid);
    }

    // Shared ownership keeps the tree, its lock and the file or byte array alive as long as any
    // object is open, so a child can safely be used after the root storage has been released.
    std::shared_ptr<Root> m_root;
    std::shared_ptr<Node> m_node;
    DWORD m_mode;
    bool m_isRoot;
};

// Checks the access and sharing bits for the create and open functions. Each is a field of values
// and not a set of flags: access 3 is none of the three modes, and a sharing value such as 0x50
// fits the mask yet matches no STGM_SHARE constant. Unlike for children, leaving the sharing bits
// at 0 is accepted.
HRESULT checkRootMode(DWORD grfMode)
{
    const DWORD access = grfMode & 3;
    if (access == 3)
        return STG_E_INVALIDFLAG;
    const DWORD share = grfMode & 0x70;
    if (share != 0 && share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_WRITE &&
        share != STGM_SHARE_DENY_READ && share != STGM_SHARE_DENY_NONE)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

// Wraps a finished tree in a Root and its root Storage. The reference on bytes is added here, so
// callers keep their own. The tree is not marked dirty: a file that is opened and released without
// changes is not rewritten.
IStorage *makeRoot(std::shared_ptr<Node> top, const std::u16string &path, ILockBytes *bytes, DWORD mode)
{
    auto root = std::make_shared<Root>();
    root->top = std::move(top);
    root->path = path;
    root->bytes = bytes;
    if (bytes)
        bytes->AddRef();
    root->mode = mode;
    if (root->transacted())
        root->committed = deepCopy(*root->top);
    // The node is null on purpose, since for a root storage node() takes the tree from Root::top.
    return new Storage(root, nullptr, mode, true);
}

// Reads the whole file and closes it again, so no handle stays open while the storage is in use.
// On failure hr holds the error to return; the separate existence test is what tells a missing
// file from one that cannot be opened.
bool readFile(const std::u16string &path, std::vector<unsigned char> &bytes, HRESULT &hr)
{
    QFile file(toQString(path));
    if (!file.exists()) {
        hr = STG_E_FILENOTFOUND;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        hr = STG_E_ACCESSDENIED;
        return false;
    }
    const QByteArray data = file.readAll();
    bytes.assign(data.begin(), data.end());
    hr = S_OK;
    return true;
}

bool readLockBytes(ILockBytes *lockBytes, std::vector<unsigned char> &bytes)
{
    STATSTG stat{};
    // STATFLAG_NONAME spares having to free a name. The size limit keeps the later cast to ULONG
    // from cutting the value short.
    if (FAILED(lockBytes->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > 0x7FFFFFFFull)
        return false;
    bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    ULARGE_INTEGER zero{};
    // ReadAt is skipped for an empty array. In that case read stays 0, the result is empty, and
    // loadTree turns it down as too short.
    if (!bytes.empty() &&
        FAILED(lockBytes->ReadAt(zero, bytes.data(), static_cast<ULONG>(bytes.size()), &read)))
        return false;
    // Keeps only what was really delivered, so a short read does not leave zero bytes at the end
    // that look like file content.
    bytes.resize(read);
    return true;
}

std::shared_ptr<Node> emptyTree()
{
    auto top = std::make_shared<Node>();
    top->isStorage = true;
    return top;
}

} // namespace

HRESULT WINAPI StgCreateDocfile(const WCHAR *pwcsName, DWORD grfMode, DWORD, IStorage **ppstgOpen)
{
    if (!ppstgOpen)
        return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    HRESULT hr = checkRootMode(grfMode);
    if (FAILED(hr))
        return hr;
    // A new storage has to be written at once, so read-only access makes no sense here and is
    // refused before the path is looked at.
    if ((grfMode & 3) == STGM_READ)
        return STG_E_INVALIDFLAG;
    std::u16string path;
    if (pwcsName) {
        path = pwcsName;
        // Without STGM_CREATE an existing file is left untouched. With it, the Commit below
        // replaces the file right away, in transacted mode as well.
        if (QFile::exists(toQString(path)) && !(grfMode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
    } else {
        // With no name given, the storage goes into the temporary folder under STO, the first
        // eight hex digits of a new UUID and .tmp, in the style of STO1A2B3C4D.tmp. The added flag
        // makes the Root's destructor delete the file.
        WCHAR folder[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, folder);
        path = std::u16string(folder, length) + u"STO" +
               QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper().toStdU16String() +
               u".tmp";
        grfMode |= STGM_DELETEONRELEASE;
    }
    auto *storage = makeRoot(emptyTree(), path, nullptr, grfMode);
    // The file exists from the start, as on Windows.
    hr = storage->Commit(STGC_DEFAULT);
    if (FAILED(hr)) {
        // Releasing the storage destroys the Root. Nothing has marked the tree dirty yet, so the
        // failed write is not repeated there.
        storage->Release();
        return hr;
    }
    *ppstgOpen = storage;
    return S_OK;
}

HRESULT WINAPI StgOpenStorage(const WCHAR *pwcsName, IStorage *, DWORD grfMode, SNB, DWORD,
                              IStorage **ppstgOpen)
{
    if (!ppstgOpen)
        return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    if (!pwcsName)
        return STG_E_INVALIDNAME;
    HRESULT hr = checkRootMode(grfMode);
    if (FAILED(hr))
        return hr;
    std::vector<unsigned char> bytes;
    // readFile sets hr to the reason on failure, so it can be returned as it is.
    if (!readFile(pwcsName, bytes, hr))
        return hr;
    auto top = loadTree(bytes);
    if (!top)
        return STG_E_FILEALREADYEXISTS; // what Windows answers for a file that is not a compound file
    *ppstgOpen = makeRoot(std::move(top), pwcsName, nullptr, grfMode);
    return S_OK;
}

HRESULT WINAPI StgIsStorageFile(const WCHAR *pwcsName)
{
    if (!pwcsName)
        return STG_E_INVALIDNAME;
    QFile file(toQString(pwcsName));
    if (!file.exists())
        return STG_E_FILENOTFOUND;
    if (!file.open(QIODevice::ReadOnly))
        return STG_E_ACCESSDENIED;
    // Only the signature is read. S_OK therefore says that the file starts like a compound file,
    // not that StgOpenStorage can parse it.
    const QByteArray head = file.read(sizeof kSignature);
    return head.size() == sizeof kSignature &&
                   std::memcmp(head.constData(), kSignature, sizeof kSignature) == 0
               ? S_OK
               : S_FALSE;
}

HRESULT WINAPI StgCreateDocfileOnILockBytes(ILockBytes *plkbyt, DWORD grfMode, DWORD, IStorage **ppstgOpen)
{
    if (!ppstgOpen || !plkbyt)
        return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    HRESULT hr = checkRootMode(grfMode);
    if (FAILED(hr))
        return hr;
    if ((grfMode & 3) == STGM_READ)
        return STG_E_INVALIDFLAG;
    // The empty path sends write to the byte array and makes Stat report no name. Whatever the
    // array held before is replaced by the Commit that follows, whether or not STGM_CREATE is
    // given.
    auto *storage = makeRoot(emptyTree(), std::u16string(), plkbyt, grfMode);
    hr = storage->Commit(STGC_DEFAULT);
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    *ppstgOpen = storage;
    return S_OK;
}

HRESULT WINAPI StgOpenStorageOnILockBytes(ILockBytes *plkbyt, IStorage *, DWORD grfMode, SNB, DWORD,
                                          IStorage **ppstgOpen)
{
    if (!ppstgOpen || !plkbyt)
        return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    HRESULT hr = checkRootMode(grfMode);
    if (FAILED(hr))
        return hr;
    std::vector<unsigned char> bytes;
    // A failed Stat or ReadAt and an array over the size limit all come back as STG_E_READFAULT;
    // bytes that can be read but are no compound file get the other error below.
    if (!readLockBytes(plkbyt, bytes))
        return STG_E_READFAULT;
    auto top = loadTree(bytes);
    if (!top)
        return STG_E_FILEALREADYEXISTS;
    *ppstgOpen = makeRoot(std::move(top), std::u16string(), plkbyt, grfMode);
    return S_OK;
}

HRESULT WINAPI StgIsStorageILockBytes(ILockBytes *plkbyt)
{
    if (!plkbyt)
        return STG_E_INVALIDPOINTER;
    unsigned char head[sizeof kSignature] = {};
    ULONG read = 0;
    ULARGE_INTEGER zero{};
    if (FAILED(plkbyt->ReadAt(zero, head, sizeof head, &read)))
        return STG_E_READFAULT;
    // The count is compared first, so an array shorter than the signature gives S_FALSE and not an
    // error, provided that its ReadAt reports the short read as a success.
    return read == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI ReadClassStg(IStorage *pStg, CLSID *pclsid)
{
    if (!pStg || !pclsid)
        return E_INVALIDARG;
    STATSTG stat{};
    // STATFLAG_NONAME asks for no name, so there is no string to free afterwards. On failure
    // *pclsid is left as it was.
    const HRESULT hr = pStg->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    *pclsid = stat.clsid;
    return S_OK;
}

HRESULT WINAPI WriteClassStg(IStorage *pStg, REFCLSID rclsid)
{
    if (!pStg)
        return E_INVALIDARG;
    return pStg->SetClass(rclsid);
}
