// Driver list.
#include "server/dataserver/varnDriversListMger.h"

#include <cstring>

PPOComDriversList o_PPOComDriversList;
PPOComDriversList *m_PPOComDriversListPtr = nullptr;
std::atomic<int> PPOCOMDRIVERSLISTMGER_running{0};

int SCADADRVPrefixcmp(const PPOComDriver *driver, const char *ppo) {
    if (driver == nullptr || ppo == nullptr) return 0;
    const size_t n = strnlen(driver->m_InstanceName, sizeof driver->m_InstanceName);
    if (n == 0 || n == sizeof driver->m_InstanceName) return 0;
    return std::strncmp(driver->m_InstanceName, ppo, n) == 0 && ppo[n] == ':' ? 1 : 0;
}

PPOComDriver *DM_searchDriverInstanceByName(PPOComDriver *array, int count, const char *ppo) {
    if (ppo == nullptr || ppo[0] == '\0' || array == nullptr || count < 1) return nullptr;
    for (int i = 0; i < count; ++i) {
        PPOComDriver *driver = &array[i];
        const size_t n = strnlen(driver->m_InstanceName, sizeof driver->m_InstanceName);
        if (n == 0 || n == sizeof driver->m_InstanceName) continue;
        if (std::strncmp(driver->m_InstanceName, ppo, n) == 0 && (ppo[n] == '\0' || ppo[n] == ':')) return driver;
    }
    return nullptr;
}
