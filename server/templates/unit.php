<?php defined('INVENTORY_PAGE') || exit; // One unit's machines, each by its latest submission. ?>
<?php if (!$in_list): ?>
<p class="warning">Tên đơn vị này không có trong danh sách của đợt kiểm kê.</p>
<?php endif; ?>
<p><?= e(count($machines)) ?> máy.</p>
<table class="machines">
  <thead><tr><th>Tên máy</th><th>Người dùng</th><th>Phòng ban</th><th>Mẫu máy</th><th>Số sê-ri</th><th>Hệ điều hành</th><th>Lần gửi cuối</th></tr></thead>
  <tbody>
<?php foreach ($machines as $m): ?>
    <tr>
      <td><a href="<?= e(dashboard_url(['view' => 'machine', 'key' => $m['machine_key']])) ?>"><?= e($m['computer_name'] ?? '(không tên)') ?></a></td>
      <td><?= e($m['machine_user']) ?></td>
      <td><?= e($m['department']) ?></td>
      <td><?= e(trim(($m['manufacturer'] ?? '') . ' ' . ($m['model'] ?? ''))) ?></td>
      <td><?= e($m['serial_number']) ?></td>
      <td><?= e($m['os_name']) ?></td>
      <td><?= e(local_time($m['received_at'])) ?></td>
    </tr>
<?php endforeach; ?>
<?php if ($machines === []): ?>
    <tr><td colspan="7">Đơn vị này chưa gửi máy nào.</td></tr>
<?php endif; ?>
  </tbody>
</table>
