// A process-wide registry of classes by key, from which an object of the
// class registered under a key is made.
//
// Each KClassFactoryItem registers itself under its key when it is made
// (replacing an entry of the same key) and leaves the registry when it goes,
// unless another entry has replaced it meanwhile. Entries are static objects,
// made during static initialisation and destroyed at unload; the registry is
// a function-local static, so it outlives every entry that registered in it.
// Thread-safety: none; written only while no other code of the module runs,
// read on the UI thread.
#pragma once

#include <QMap>

template <class Base, class Key, class... Args> class KClassFactory
{
public:
    class Item
    {
    public:
        explicit Item(const Key &key) : m_key(key) { registry().insert(m_key, this); }
        virtual ~Item()
        {
            auto &entries = registry();
            const auto found = entries.constFind(m_key);
            if (found != entries.constEnd() && found.value() == this)
                entries.remove(m_key);
        }
        Item(const Item &) = delete;
        Item &operator=(const Item &) = delete;

        Key key() const { return m_key; }
        virtual Base *create(Args... args) const = 0;

    private:
        Key m_key;
    };

    // The entry registered under `key`, or null.
    static const Item *find(const Key &key) { return registry().value(key, nullptr); }
    // A new object of the class registered under `key`; null when none is.
    static Base *create(const Key &key, Args... args)
    {
        const Item *item = find(key);
        return item ? item->create(args...) : nullptr;
    }
    static QList<Key> keys() { return registry().keys(); }

private:
    static QMap<Key, Item *> &registry()
    {
        static QMap<Key, Item *> entries;
        return entries;
    }
};

template <class Base, class Class, class Key, class... Args>
class KClassFactoryItem : public KClassFactory<Base, Key, Args...>::Item
{
public:
    explicit KClassFactoryItem(const Key &key) : KClassFactory<Base, Key, Args...>::Item(key) {}
    Base *create(Args... args) const override { return new Class(args...); }
};
