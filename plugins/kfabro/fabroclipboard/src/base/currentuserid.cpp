// Kept apart from itemfolders.cpp: it is the one place where the clipboard
// reaches the login state.
#include "itemfolders.h"

#include "kfabrologinmanager.h"

QString currentUserId()
{
    return KFabroLoginManager::userId();
}
