// The editing operations of the picture-mask helpers: adding a mask over a
// picture, background masks of a slide, and the finders and makers they use.
#include "kpicturemaskhelper.h"

#include "kxdrawingfill.h"
#include "kxpicturepowermixer.h"
#include "kxselectionaccess.h"
#include "kxshapeaccess.h"

#include <kformattransguard.h>
#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include <functional>

namespace {

const QLatin1String kNormalMask("normalMask");
const QLatin1String kBackgroundMask("bgMask");
const QLatin1String kMaskTag("maskTag");

// One undo step of a mask operation, named in the helper's translation
// context. While the host's static transaction is active the step only names
// it. A step not committed rolls back what the operation changed.
class KxMaskStep
{
public:
    // The class name comes from the object's own meta object, so each helper class has its own
    // translation context. Whether the step joins a running transaction is settled once here,
    // which keeps commit() in line with what was started.
    KxMaskStep(const QObject *helper, const char *name)
        : m_name(QCoreApplication::translate(helper->metaObject()->className(), name)),
          m_guard(KxApplication::coreApplication(), m_name, false),
          m_joined(KFormatStaticTransGuard::instance()->isActive())
    {
        if (m_joined)
            KFormatStaticTransGuard::instance()->setStepName(m_name);
        else
            m_guard.start();
    }
    void commit()
    {
        // A joined step started no guard, so there is nothing of its own to commit; the host's
        // transaction goes on.
        if (!m_joined)
            m_guard.commit();
    }

private:
    const QString m_name;
    KFormatTransGuard m_guard;
    const bool m_joined;
};

QString shapeName(oldapi::VmoShape *shape)
{
    BSTR name = nullptr;
    return shape && SUCCEEDED(shape->get_Name(&name)) ? takeBstr(name) : QString();
}

// The text after the first "_" (the whole text without one).
QString afterMark(const QString &text)
{
    // Only the first underscore cuts, so "normalMask_Picture_1" gives "Picture_1" and a picture
    // name with underscores survives whole.
    const int separator = text.indexOf(QLatin1Char('_'));
    return separator < 0 ? text : text.mid(separator + 1);
}

// An empty answer can mean no shape, no tags, a failed lookup or an empty tag. A caller that must
// know whether tags can be written at all asks through hasTags, as the presentation's
// markMaskShape does.
QString tagValue(oldapi::VmoShape *shape, const QString &key, bool *hasTags = nullptr)
{
    KxHeld<oldapi::VmoTags> tags;
    const bool found = shape && SUCCEEDED(shape->get_Tags(tags.out())) && tags;
    if (hasTags)
        *hasTags = found;
    if (!found)
        return QString();
    const KxBstr name(key);
    BSTR value = nullptr;
    const HRESULT hr = tags->Item(name.get(), &value);
    const QString text = takeBstr(value);
    return SUCCEEDED(hr) ? text : QString();
}

void addTag(oldapi::VmoShape *shape, const QString &key, const QString &value)
{
    KxHeld<oldapi::VmoTags> tags;
    if (!shape || FAILED(shape->get_Tags(tags.out())) || !tags)
        return;
    const KxBstr name(key);
    const KxBstr text(value);
    tags->Add(name.get(), text.get());
}

// The page shapes of the window of `context` (one reference), or null.
oldapi::VmoShapes *pageShapesOf(QObject *context)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(context);
    KxHeld<IKView> view;
    oldapi::VmoShapes *shapes = nullptr;
    if (!window || !window->coreWindow() || FAILED(window->coreWindow()->get_ActiveView(view.out())) ||
        !view || FAILED(view->get_Shapes(&shapes)))
        return nullptr;
    return shapes;
}

// The shape creation of the window's current page (one reference), or null.
IKShapeCreation *shapeCreationOf(QObject *context, KxHeld<IKShapeContainer> &container)
{
    // The container is handed back next to its creation interface because createMaskShape still
    // needs it to set the new shape's rectangle.
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(context);
    KxHeld<IKView> view;
    IKShapeCreation *creation = nullptr;
    if (!window || !window->coreWindow() || FAILED(window->coreWindow()->get_ActiveView(view.out())) ||
        !view || FAILED(view->get_ShapeContainer(container.out())) || !container ||
        FAILED(container->QueryInterface(IID_IKShapeCreation, reinterpret_cast<void **>(&creation))))
        return nullptr;
    return creation;
}

// Walks the page's shapes from 1 and hands out the first `accept` takes.
oldapi::VmoShape *findPageShape(QObject *context, const std::function<bool(oldapi::VmoShape *)> &accept)
{
    KxHeld<oldapi::VmoShapes> shapes;
    *shapes.out() = pageShapesOf(context);
    long count = 0;
    if (!shapes || FAILED(shapes->get_Count(&count)))
        return nullptr;
    for (long index = 1; index <= count; ++index) {
        VARIANT item;
        VariantInit(&item);
        item.vt = VT_I4;
        item.lVal = static_cast<LONG>(index);
        oldapi::VmoShape *shape = nullptr;
        // An item that cannot be read is skipped, so it does not end the search for the ones
        // behind it.
        if (FAILED(shapes->Item(item, &shape)) || !shape)
            continue;
        // The accepted shape keeps the reference it came with, and that one passes to the caller;
        // a rejected shape is released before the next is fetched.
        if (accept(shape))
            return shape;
        shape->Release();
    }
    return nullptr;
}

// For a mask named "normalMask_Picture 3" the key is "Picture 3", the name findMaskedPictureBy
// then looks for on the page.
QString baseKey(oldapi::VmoShape *mask)
{
    return afterMark(shapeName(mask));
}

// A background mask belongs to no single picture, so it yields an empty key, which
// findMaskedPictureBy takes as nothing to find. A shape without the tag ends the same way.
QString presentationKey(oldapi::VmoShape *mask)
{
    const QString tag = tagValue(mask, kMaskTag);
    return tag == kBackgroundMask ? QString() : afterMark(tag);
}

KCommand *commandOf(QObject *context, const char *id)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(context);
    return window && window->commands() ? window->commands()->command(QLatin1String(id)) : nullptr;
}

} // namespace

// ---- The word processor's and the spreadsheet's helper ----

int KPictureMaskHelper::applyBackgroundPictureMask(const QString &, const QString &, QObject *)
{
    return 0;
}

int KPictureMaskHelper::applySelectionBackgroundMask(QObject *, const QString &)
{
    return 0;
}

int KPictureMaskHelper::addMask(QObject *context, const QString &maskPath)
{
    KxHeld<oldapi::VmoShape> picture, existing;
    // The selection goes first. The mixer's shape is asked for when no picture is selected, and
    // counts just when it is a masked picture.
    const bool selected =
        SUCCEEDED(getSelectedMaskGroupShapes(context, picture.out(), existing.out())) && picture;
    KxHeld<oldapi::VmoShape> mixed;
    const bool mixerPicture =
        !selected && getMixerCurrentShape(mixed.out()) && mixed && isMaskPictureShape(mixed.get(), QString());
    if (!selected && !mixerPicture)
        return MaskNoPicture;

    // The step opens after the checks above, so a call without a picture makes no undo step. From
    // here on, every early return leaves the step uncommitted.
    KxMaskStep step(this, "add mask");
    oldapi::VmoShape *target = picture.get();
    KxHeld<oldapi::VmoShape> merged;
    if (mixerPicture) {
        if (!mergeMaskGroupPicture(mixed.get(), merged.out(), QString()) || !merged)
            return MaskNoShapeMade;
        target = merged.get();
    }
    KxHeld<oldapi::VmoShape> mask;
    if (FAILED(createMaskShape(context, mask.out())) || !mask)
        return MaskNoShapeMade;
    copyShapeBounds(mask.get(), target);
    // The mark is built from the target's name. After a merge that is the merged picture, so the
    // mask refers to the shape it really lies over.
    markMaskShape(mask.get(), target, false);
    const int code = applyMaskFillFile(mask.get(), maskPath);
    if (code != MaskApplied)
        return code;

    // The group is made from the window's selection and not from the two shapes directly, so the
    // mask has to join the selection before the range is read. If grouping fails, the filled mask
    // stays ungrouped and the call still counts as applied.
    mask->Select(0);
    KxHeld<oldapi::VmoShapeRange> range;
    KxHeld<oldapi::VmoShape> group;
    if (getWindowSelectionRange(KxApplication::findRelativeMainWindowX(context), range.out()) == S_OK &&
        range && SUCCEEDED(range->Group(group.out())) && group)
        group->Select(1);
    step.commit();
    return MaskApplied;
}

// Starts from the selected shape. One that is no mask is itself the answer; for a mask, keyOf
// turns its mark into a picture name and the page is searched for that name. The caller's pointer
// is written just when a shape is found.
void KPictureMaskHelper::findMaskedPictureBy(QObject *context, QString (*keyOf)(oldapi::VmoShape *),
                                             oldapi::VmoShape **picture)
{
    if (!picture)
        return;
    KxHeld<oldapi::VmoShape> selected, mask;
    if (FAILED(getSelectedMaskGroupShapes(context, selected.out(), mask.out())) || !selected)
        return;
    if (!isMaskShape(selected.get())) {
        // The local holder gives up its own reference on return, so the caller needs a separate
        // one.
        selected->AddRef();
        *picture = selected.get();
        return;
    }
    const QString key = keyOf(selected.get());
    // Without this test an empty key would match the first page shape whose name is empty or
    // cannot be read.
    if (key.isEmpty())
        return;
    // Names are compared exactly, and if two shapes share the name the first in page order wins.
    // The result already carries the caller's reference, so none is added.
    if (oldapi::VmoShape *found =
            findPageShape(context, [&key](oldapi::VmoShape *shape) { return shapeName(shape) == key; }))
        *picture = found;
}

void KPictureMaskHelper::findMaskedPicture(QObject *context, oldapi::VmoShape **picture)
{
    findMaskedPictureBy(context, baseKey, picture);
}

void KPictureMaskHelper::maskedPictureDrawingShape(QObject *context, drawing::AbstractShape **shape)
{
    if (!shape)
        return;
    KxHeld<oldapi::VmoShape> picture;
    // This call is virtual, so the rule for reading the mask's mark is that of the running helper.
    findMaskedPicture(context, picture.out());
    drawing::AbstractShape *core = nullptr;
    if (picture && SUCCEEDED(queryCoreShape(picture.get(), &core)))
        *shape = core;
}

HRESULT KPictureMaskHelper::createMaskShape(QObject *context, oldapi::VmoShape **mask)
{
    using namespace khost::codes;
    KxHeld<IKShapeContainer> container;
    KxHeld<IKShapeCreation> creation;
    *creation.out() = shapeCreationOf(context, container);
    if (!mask || !creation)
        return E_FAIL;
    // The name is lowered before the comparisons below, so its case does not matter here, unlike
    // in pictureMaskHelper().
    const QString application = QCoreApplication::applicationName().toLower();
    if (application == QLatin1String("zolq")) {
        if (SUCCEEDED(creation->CreateShape(CreateDefaultContainer, CreateAtSelection, mask)) && *mask) {
            // The new shape starts with an empty rectangle; addMask gives it the picture's bounds
            // afterwards through copyShapeBounds.
            container->SetShapeRect(*mask, QRect());
            if (drawing::AbstractShape *core = getCoreShapeFromShape(*mask)) {
                core->setShapeProperty(DrawingPropertyNoFill, 0);
                core->setShapeProperty(DrawingPropertyNoLine, 0);
                core->setPresetGeometry(4);
            }
        }
        // This result does not prove that a shape was made, so callers have to test the pointer as
        // well.
        return S_OK;
    }
    if (application == QLatin1String("qir"))
        return creation->CreateShape(CreateDefaultContainer, CreateAtSelection, mask);
    // Any other application gets no mask shape, and addMask then answers MaskNoShapeMade.
    return E_FAIL;
}

// The background flag has no effect here, and without a picture nothing is written. The name is
// the mask's single mark in this helper, so renaming the mask or the picture breaks the link
// between them.
void KPictureMaskHelper::markMaskShape(oldapi::VmoShape *mask, oldapi::VmoShape *picture, bool)
{
    if (!mask || !picture)
        return;
    // A picture "Picture 3" gives "normalMask_Picture 3". With an empty picture name the mark is
    // "normalMask_", still recognised as a mask, but its key is empty and leads to no picture.
    const KxBstr name(kNormalMask + QLatin1Char('_') + shapeName(picture));
    mask->put_Name(name.get());
}

// ---- The presentation application's helper ----

int KPictureMaskVypHelper::addMask(QObject *context, const QString &maskPath)
{
    KxHeld<oldapi::VmoShape> picture, existing;
    // The mixer's shape goes into the same holder when the selection gives no picture. It is not
    // tested for a mask at this point, since the merge below makes that test for both sources.
    if ((FAILED(getSelectedMaskGroupShapes(context, picture.out(), existing.out())) || !picture) &&
        (!getMixerCurrentShape(picture.out()) || !picture))
        return MaskNoPicture;

    KxMaskStep step(this, "add mask");
    oldapi::VmoShape *target = picture.get();
    KxHeld<oldapi::VmoShape> merged;
    // A picture that already has a mask is merged with it first, so the new mask lies over the
    // combined result. If the merge fails, the work goes on with the unmerged picture, where the
    // base helper would give up.
    if (isMaskPictureShape(target, QString()) && mergeMaskGroupPicture(target, merged.out(), QString()) &&
        merged) {
        target = merged.get();
        target->Select(1);
        float left = 0, top = 0;
        // Beside the masked picture, so that the user sees the new one.
        if (SUCCEEDED(target->get_Left(&left)) && SUCCEEDED(target->get_Top(&top))) {
            // Both coordinates are read before either is written, so a position that is half
            // readable moves nothing. A picture at 100, 80 goes to 150, 130.
            target->put_Left(left + 50.0f);
            target->put_Top(top + 50.0f);
        }
    }
    KxHeld<oldapi::VmoShape> mask;
    if (FAILED(createMaskShape(context, mask.out())) || !mask)
        return MaskNoShapeMade;
    // This has to follow the move above, or the mask would be laid over the picture's old place.
    copyShapeBounds(mask.get(), target);
    markMaskShape(mask.get(), target, false);
    const int code = applyMaskFillFile(mask.get(), maskPath);
    // A mask without its fill is no mask: the step rolls back.
    if (code != MaskApplied)
        return code;

    mask->Select(0);
    if (KxApplication::findRelativeMainWindowX(context)) {
        // Grouping goes through the host's own command, which works on the selection. Its state is
        // refreshed first because the selection has just changed and isEnabled() is read next.
        // Without a usable command the mask is selected and stays ungrouped.
        KCommand *group = commandOf(context, "Group");
        if (group)
            group->updateState();
        if (group && group->isEnabled())
            group->run();
        else
            mask->Select(1);
    }
    step.commit();
    return code;
}

void KPictureMaskVypHelper::findMaskedPicture(QObject *context, oldapi::VmoShape **picture)
{
    findMaskedPictureBy(context, presentationKey, picture);
}

// The picture found may itself be a group, so its members are looked at to reach the picture
// inside. A shape without group members, or with fewer than two, is used as it is.
void KPictureMaskVypHelper::maskedPictureDrawingShape(QObject *context, drawing::AbstractShape **shape)
{
    if (!shape)
        return;
    KxHeld<oldapi::VmoShape> picture;
    findMaskedPicture(context, picture.out());
    if (!picture)
        return;
    oldapi::VmoShape *result = picture.get();
    KxHeld<oldapi::VmoGroupShapes> members;
    KxHeld<oldapi::VmoShape> member;
    long count = 0;
    if (SUCCEEDED(result->get_GroupItems(members.out())) && members &&
        SUCCEEDED(members->get_Count(&count))) {
        if (count == 2) {
            // With two members the first that is no mask is taken: for a mask followed by its
            // picture, item 1 is rejected and item 2 kept. The loop ends as soon as one is held.
            for (long index = 1; index <= 2 && !member; ++index) {
                KxHeld<oldapi::VmoShape> candidate;
                if (SUCCEEDED(members->Item(index, candidate.out())) && candidate &&
                    !isMaskShape(candidate.get())) {
                    candidate->AddRef();
                    *member.out() = candidate.get();
                }
            }
        } else if (count > 2) {
            // In a larger group the first member is taken without testing whether it is a mask.
            members->Item(1, member.out());
        }
        if (member)
            result = member.get();
    }
    drawing::AbstractShape *core = nullptr;
    if (SUCCEEDED(queryCoreShape(result, &core)))
        *shape = core;
}

HRESULT KPictureMaskVypHelper::createMaskShape(QObject *context, oldapi::VmoShape **mask)
{
    KxHeld<IKShapeContainer> container;
    KxHeld<IKShapeCreation> creation;
    *creation.out() = shapeCreationOf(context, container);
    if (!mask || !creation)
        return E_FAIL;
    // A failed creation clears the pointer but still ends in S_OK, so the null pointer is what
    // tells callers that no shape was made.
    if (FAILED(creation->CreateShape(khost::codes::CreateAutoShape, khost::codes::CreateAtSelection, mask)))
        *mask = nullptr;
    return S_OK;
}

void KPictureMaskVypHelper::markMaskShape(oldapi::VmoShape *mask, oldapi::VmoShape *picture, bool background)
{
    bool hasTags = false;
    // The value read is dropped; the call serves to learn whether the shape has tags. It also
    // covers a null mask, which applyBackgroundMask passes on when creation failed.
    tagValue(mask, kMaskTag, &hasTags);
    if (!hasTags)
        return;
    // A background mask gets the tag alone and keeps its name, since findBackgroundMask looks at
    // nothing else.
    if (background) {
        addTag(mask, kMaskTag, kBackgroundMask);
        return;
    }
    if (!picture)
        return;
    // Tag and name get the same text, but isMaskShape and presentationKey read the tag, so a mask
    // renamed by the user still leads to its picture.
    const QString mark = kNormalMask + QLatin1Char('_') + shapeName(picture);
    addTag(mask, kMaskTag, mark);
    const KxBstr name(mark);
    mask->put_Name(name.get());
}

oldapi::VmoShape *KPictureMaskVypHelper::findBackgroundMask(QObject *context)
{
    return findPageShape(
        context, [](oldapi::VmoShape *shape) { return tagValue(shape, kMaskTag) == kBackgroundMask; });
}

bool KPictureMaskVypHelper::slideSizeInPoints(float &width, float &height)
{
    IKApplication *app = KxApplication::coreApplication();
    KxHeld<vypapi::Application> presentationApp;
    KxHeld<vypapi::Presentation> presentation;
    KxHeld<vypapi::PageSetupSource> source;
    KxHeld<vypapi::PageSetup> setup;
    float twipsWidth = 0, twipsHeight = 0;
    // Each interface is reached through the one before, and the chain stops at the first that
    // fails. The sizes are assigned after it, so a false answer leaves the caller's values
    // untouched.
    if (!app || FAILED(app->QueryInterface(IID_VypApplication, presentationApp.outVoid())) ||
        !presentationApp || FAILED(presentationApp->get_ActivePresentation(presentation.out())) ||
        !presentation || FAILED(presentation->QueryInterface(IID_VypPageSetupSource, source.outVoid())) ||
        !source || FAILED(source->get_PageSetup(setup.out())) || !setup ||
        FAILED(setup->get_SlideWidth(&twipsWidth)) || FAILED(setup->get_SlideHeight(&twipsHeight)))
        return false;
    // Whole twips, then whole points: 14399.9 twips are 719 points.
    width = static_cast<float>(static_cast<int>(twipsWidth) / 20);
    height = static_cast<float>(static_cast<int>(twipsHeight) / 20);
    return true;
}

// Opens no undo step of its own: the two operations below call it inside theirs and commit when it
// answers MaskApplied.
int KPictureMaskVypHelper::applyBackgroundMask(const QString &maskPath, QObject *context)
{
    KxHeld<oldapi::VmoShape> mask;
    *mask.out() = findBackgroundMask(context);
    // A mask already on the slide is filled again, so repeated calls do not pile up masks. A new
    // one is tagged at once, which lets the next call find it.
    if (!mask) {
        createMaskShape(context, mask.out());
        markMaskShape(mask.get(), nullptr, true);
    }
    if (!mask)
        return MaskNoShapeMade;
    float width = 0, height = 0;
    // If the slide size cannot be read or is not positive, the mask keeps the bounds it has.
    if (slideSizeInPoints(width, height) && width > 0 && height > 0) {
        mask->put_Left(0);
        mask->put_Top(0);
        mask->put_Width(width);
        mask->put_Height(height);
    }
    const int code = applyMaskFillFile(mask.get(), maskPath);
    // An existing mask may have been hidden, so it is shown again. This and the selection below
    // happen whatever the fill answered; the code is returned at the end.
    mask->put_Visible(-1);
    if (oldapi::VmoSelection *selection = getMainWindowSelection(context))
        selection->Unselect();
    mask->Select(0);
    return code;
}

int KPictureMaskVypHelper::applyBackgroundPictureMask(const QString &picturePath, const QString &maskPath,
                                                      QObject *context)
{
    KxMaskStep step(this, "Picture mask");
    // The path comes from the page: only an existing file goes to the host's command.
    const QFileInfo picture(picturePath);
    KCommand *command = commandOf(context, "ChangeBackgroundPicture");
    // The picture is optional: without a usable file or command the background stays and the mask
    // is still applied.
    if (!picturePath.isEmpty() && picture.isFile() && command) {
        // The command receives the path as a property, which is reset after the run so that it
        // does not outlast this call.
        command->setProperty("fabroPicPath", picture.absoluteFilePath());
        command->run();
        command->setProperty("fabroPicPath", QString());
    }
    const int code = applyBackgroundMask(maskPath, context);
    if (code == MaskApplied)
        step.commit();
    return code;
}

int KPictureMaskVypHelper::applySelectionBackgroundMask(QObject *context, const QString &maskPath)
{
    KxMaskStep step(this, "Picture mask");
    KxHeld<oldapi::VmoShape> selected, mask;
    if (SUCCEEDED(getSelectedMaskGroupShapes(context, selected.out(), mask.out()))) {
        KxHeld<oldapi::VmoShape> picture;
        findMaskedPicture(context, picture.out());
        if (picture) {
            // The selection is changed when the found picture differs from the selected shape in
            // both pointer and name, as when a mask was selected. The command below gets no shape
            // as an argument, so the picture has to be selected by then.
            if (selected && selected.get() != picture.get() &&
                shapeName(selected.get()) != shapeName(picture.get())) {
                if (oldapi::VmoSelection *selection = getMainWindowSelection(context))
                    selection->Unselect();
                selected->Select(0);
                picture->Select(1);
            }
            if (KCommand *command = commandOf(context, "SetBackGround"))
                command->run();
        }
    }
    // The mask is applied even when no picture was found, and its result alone decides whether the
    // step is committed.
    const int code = applyBackgroundMask(maskPath, context);
    if (code == MaskApplied)
        step.commit();
    return code;
}
