// macOS: the UserNotifications framework. Built only on macOS (see src/ui/CMakeLists.txt).
#include "notificaciones.h"

#import <Foundation/Foundation.h>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#import <UserNotifications/UserNotifications.h>

namespace corvana {

Q_LOGGING_CATEGORY(lcNotificaciones, "corvana.notificaciones")

// Completion of one request to the notification center, so that waiting for it can
// be bounded.
class RespuestaAviso : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void lista(bool hecho);
};

} // namespace corvana

// The center's delegate: an action chosen on a notification comes back to the
// program's thread as accionElegida; notifications are shown even while the program
// is in front (it is a tray program: its window is often hidden).
@interface CorvanaDelegadoAvisos : NSObject <UNUserNotificationCenterDelegate>
@property (nonatomic, assign) corvana::Notificaciones *destino;
@end

@implementation CorvanaDelegadoAvisos
- (void)userNotificationCenter:(UNUserNotificationCenter *)center
       willPresentNotification:(UNNotification *)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler
{
    Q_UNUSED(center);
    Q_UNUSED(notification);
    completionHandler(
        UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList);
}

- (void)userNotificationCenter:(UNUserNotificationCenter *)center
    didReceiveNotificationResponse:(UNNotificationResponse *)response
             withCompletionHandler:(void (^)(void))completionHandler
{
    Q_UNUSED(center);
    const QString clase = QString::fromNSString(response.notification.request.identifier);
    const QString accion = QString::fromNSString(response.actionIdentifier);
    QPointer<corvana::Notificaciones> destino(self.destino);
    // Delivered on the main thread; the signal goes out from the event loop.
    if (destino)
        QMetaObject::invokeMethod(
            destino.data(),
            [destino, clase, accion] {
                if (destino
                    && accion != QString::fromNSString(UNNotificationDefaultActionIdentifier)
                    && accion != QString::fromNSString(UNNotificationDismissActionIdentifier))
                    Q_EMIT destino->accionElegida(clase, accion);
            },
            Qt::QueuedConnection);
    completionHandler();
}
@end

namespace corvana {

class NotificacionesMac : public Notificaciones
{
public:
    explicit NotificacionesMac(std::chrono::milliseconds limite)
        : m_limite(limite)
    {
        m_delegado = [[CorvanaDelegadoAvisos alloc] init];
        m_delegado.destino = this;
        UNUserNotificationCenter *centro = [UNUserNotificationCenter currentNotificationCenter];
        centro.delegate = m_delegado;
        // Asked once; a refusal only means the window tells the news alone.
        [centro requestAuthorizationWithOptions:(UNAuthorizationOptionAlert
                                                    | UNAuthorizationOptionSound)
                              completionHandler:^(BOOL concedido, NSError *error) {
                                  if (!concedido || error)
                                      qCInfo(lcNotificaciones) << "notifications not allowed";
                              }];
    }

    ~NotificacionesMac() override
    {
        m_delegado.destino = nullptr;
        UNUserNotificationCenter *centro = [UNUserNotificationCenter currentNotificationCenter];
        if (centro.delegate == m_delegado)
            centro.delegate = nil;
        [m_delegado release];
    }

    QCoro::Task<bool> mostrar(QString clase, Aviso aviso) override
    {
        UNUserNotificationCenter *centro = [UNUserNotificationCenter currentNotificationCenter];
        UNMutableNotificationContent *contenido = [[UNMutableNotificationContent alloc] init];
        contenido.title = aviso.titulo.toNSString();
        contenido.body = aviso.cuerpo.toNSString();
        if (!aviso.accion.isEmpty()) {
            // One category per class, with its one action; the action shows the window.
            UNNotificationAction *accion =
                [UNNotificationAction actionWithIdentifier:aviso.accion.toNSString()
                                                     title:aviso.textoAccion.toNSString()
                                                   options:UNNotificationActionOptionForeground];
            UNNotificationCategory *categoria =
                [UNNotificationCategory categoryWithIdentifier:clase.toNSString()
                                                       actions:@[ accion ]
                                             intentIdentifiers:@[]
                                                       options:UNNotificationCategoryOptionNone];
            [centro setNotificationCategories:[NSSet setWithObject:categoria]];
            contenido.categoryIdentifier = clase.toNSString();
        }
        // The same identifier replaces the notification shown before for the class.
        UNNotificationRequest *peticion =
            [UNNotificationRequest requestWithIdentifier:clase.toNSString()
                                                 content:contenido
                                                 trigger:nil];
        [contenido release];

        auto *respuesta = new RespuestaAviso;
        QPointer<RespuestaAviso> receptor(respuesta);
        [centro addNotificationRequest:peticion
                 withCompletionHandler:^(NSError *error) {
                     const bool hecho = error == nil;
                     QMetaObject::invokeMethod(
                         qApp,
                         [receptor, hecho] {
                             if (receptor)
                                 Q_EMIT receptor->lista(hecho);
                         },
                         Qt::QueuedConnection);
                 }];
        const std::optional<bool> fin = co_await qCoro(respuesta, &RespuestaAviso::lista, m_limite);
        respuesta->deleteLater();
        co_return fin.value_or(false);
    }

private:
    std::chrono::milliseconds m_limite;
    CorvanaDelegadoAvisos *m_delegado = nil;
};

std::unique_ptr<Notificaciones> crearNotificaciones(std::chrono::milliseconds limite)
{
    return std::make_unique<NotificacionesMac>(limite);
}

} // namespace corvana

#include "notificaciones_mac.moc"
